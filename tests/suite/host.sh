#!/usr/bin/env bash
# The host program as a user runs it without a display: loads the module, embeds the window,
# draws it, unloads and exits; a refused load ends with status 1.
set -uo pipefail
tarvel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Never the user's own files: the embedded server's data folder goes to the scratch folder.
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export TARVEL_PASSWORD=demo-test
passed=0 failed=0
check() { # name, command...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

quit_after_load() { "$tarvel" --user DEMO --company 1 --quit-after-load 2>"$work/err"; }
check "quit after load" quit_after_load

screenshot() {
  "$tarvel" --user DEMO --company 1 --screenshot "$work/window.png" 2>"$work/err" &&
    [ "$(head -c 8 "$work/window.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
}
check "screenshot is a PNG" screenshot

refused_load() {
  "$tarvel" --company 1 --quit-after-load 2>"$work/err"
  local status=$?
  [ "$status" = 1 ] && [ -s "$work/err" ]
}
check "refused load exits 1 with a message" refused_load

password_on_command_line() {
  "$tarvel" --user DEMO secret --quit-after-load 2>"$work/err"
  [ $? = 2 ] && grep -q "never given on the command line" "$work/err"
}
check "password on the command line refused" password_on_command_line

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
