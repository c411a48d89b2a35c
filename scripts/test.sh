#!/usr/bin/env bash
# Installs what is missing, the test tools too, builds and runs every test (CTest starts and
# stops the PostgreSQL fixture itself).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
TARVEL_WERROR=ON bash "$top/scripts/build.sh" test
cd "$top/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" "$@"
