#!/usr/bin/env bash
# Makes a program's manual page from its --help and --version with help2man, gzipped, with the
# sections that --help does not give from an include file.
# The host's help names the embedded database under the home folder: written as ~, not the
# builder's.
#   man-page.sh HELP2MAN PROGRAM "WHAT IT IS" INCLUDE.h2m OUTPUT.gz
set -euo pipefail
help2man=$1
program=$2
name=$3
include=$4
output=$5
env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME='~' QT_QPA_PLATFORM=offscreen \
  "$help2man" --no-info --locale C.UTF-8 --section 1 --name "$name" \
  --include "$include" "$program" | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
