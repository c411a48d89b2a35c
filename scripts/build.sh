#!/usr/bin/env bash
# Installs what is missing and builds into build/: `build.sh run` the programs, `build.sh test`
# (the default) the tests and benchmarks too. A run build of a folder that a test build made
# keeps its tests. TARVEL_WERROR=ON turns compiler warnings into errors (the test command sets it);
# unset, an existing folder keeps its own, so that the run and test commands rebuild nothing of
# each other's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
bash "$top/scripts/setup.sh" "$mode"
options=()
if [ ! -f "$top/build/CMakeCache.txt" ]; then
  options=(-DTARVEL_TESTS=OFF -DTARVEL_WERROR=OFF)
fi
[ "$mode" = run ] || options+=(-DTARVEL_TESTS=ON)
[ -z "${TARVEL_WERROR:-}" ] || options+=(-DTARVEL_WERROR="$TARVEL_WERROR")
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
