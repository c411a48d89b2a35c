#!/usr/bin/env bash
# Makes a program's manual page from its --help and --version with help2man, gzipped.
# The host's help names the embedded database under the home folder: written as ~, not the
# builder's.
#   man-page.sh HELP2MAN PROGRAM "WHAT IT IS" OUTPUT.gz
set -euo pipefail
help2man=$1
program=$2
name=$3
output=$4
env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME='~' QT_QPA_PLATFORM=offscreen \
  "$help2man" --no-info --locale C.UTF-8 --section 1 --name "$name" "$program" | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
