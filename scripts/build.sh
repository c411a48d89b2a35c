#!/usr/bin/env bash
# Installs what is missing and builds into build/: `build.sh run` the programs, `build.sh test`
# (the default) the tests and benchmarks too. A run build of a folder that a test build made
# keeps its tests. TARVEL_WERROR=ON turns compiler warnings into errors (the test command sets it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
bash "$top/scripts/setup.sh" "$mode"
tests=(-DTARVEL_TESTS=ON)
if [ "$mode" = run ]; then
  tests=()
  [ -f "$top/build/CMakeCache.txt" ] || tests=(-DTARVEL_TESTS=OFF)
fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVEL_WERROR="${TARVEL_WERROR:-OFF}" "${tests[@]}" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
