#!/usr/bin/env bash
# Runs the 32-bit test host against CNmDrdoc.dll under Wine, in a throw-away Wine prefix.
# Usage: wine-host.sh CROSS_BUILD_DIR
set -euo pipefail
build_dir=$1
for tool in wine wineserver; do
  command -v "$tool" >/dev/null || {
    echo "$tool not found: run scripts/setup.sh (wine, wine32:i386)"
    exit 1
  }
done
for file in ExportsHost.exe CNmDrdoc.dll; do
  [ -f "$build_dir/$file" ] || {
    echo "$build_dir/$file not found: the cross build did not run"
    exit 1
  }
done

WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
stop_wine() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
trap 'exit 1' INT TERM # so that the EXIT trap runs on an interrupt too

cd "$build_dir"
# The first start creates the prefix; its notices go to stderr. The host's exit code is ours.
wine ExportsHost.exe CNmDrdoc.dll
