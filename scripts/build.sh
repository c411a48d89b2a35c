#!/usr/bin/env bash
# Installs what is missing and builds everything into build/.
# TARVEL_WERROR=ON turns compiler warnings into errors (the test command sets it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVEL_WERROR="${TARVEL_WERROR:-OFF}" >/dev/null
cmake --build "$top/build" --parallel "$(nproc)"
