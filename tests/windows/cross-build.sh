#!/usr/bin/env bash
# Cross-builds CNmDrdoc.dll and its Wine test host for the suite's 32-bit Windows host.
# Usage: cross-build.sh WINDOWS_SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
for tool in i686-w64-mingw32-g++-posix cmake ninja; do
  command -v "$tool" >/dev/null || {
    echo "$tool not found: run scripts/setup.sh (g++-mingw-w64-i686, cmake, ninja-build)"
    exit 1
  }
done
cmake -G Ninja -S "$source_dir" -B "$build_dir" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/toolchain-i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir"
