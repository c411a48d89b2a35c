#!/usr/bin/env bash
# Installs only what running needs, builds, and runs the host with the module on the embedded
# server and its demo data.
# Without a display it loads the window offscreen and draws it to build/window.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" run
# The demo data takes its password from this variable on first run, and the host logs in with it.
export TARVEL_PASSWORD="${TARVEL_PASSWORD:-demo}"
args=(--user "${TARVEL_USER:-DEMO}" --company "${TARVEL_COMPANY:-1}" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  "$top/build/bin/tarvel" "${args[@]}" --screenshot "$top/build/window.png"
  echo "No display: the loaded window was drawn to $top/build/window.png"
else
  exec "$top/build/bin/tarvel" "${args[@]}"
fi
