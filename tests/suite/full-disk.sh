#!/usr/bin/env bash
# Every file that tarvel writes, on a real full disk: a tmpfs of a few kilobytes, with an older
# target in place. A small output (inside Qt's write buffer, refused at the last flush) and a
# large one (refused at a write) both exit 1 with the cause in Spanish, keep the older target as
# it was and leave no temporary file. Mounting needs root or a user namespace (unshare -rm);
# without either the test is skipped (status 77) with the reason.
set -uo pipefail
tarvel=$1
if [ -z "${TARVEL_FULL_DISK_NAMESPACE:-}" ]; then
  # A private mount namespace: the mounts go away with the test, whatever happens to it.
  if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
    TARVEL_FULL_DISK_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
  elif unshare -rm true 2>/dev/null; then
    TARVEL_FULL_DISK_NAMESPACE=1 exec unshare -rm "$0" "$@"
  fi
  echo "SKIPPED: cannot mount a small tmpfs here (not root and no user namespaces)"
  exit 77
fi
work=$(mktemp -d)
trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
export TARVEL_PASSWORD=demo-test
disk=$work/disk
mkdir -p "$disk"
passed=0 failed=0
check() { # name, command...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
older=$'el contenido de antes\n'

# A fresh 8 KiB disk holding the older target; "full" fills what is left of it.
fresh_disk() { # target name, full|partial
  umount "$disk" 2>/dev/null
  mount -t tmpfs -o size=8k tarvel-full "$disk" || return 1
  printf '%s' "$older" >"$disk/$1"
  if [ "$2" = full ]; then
    dd if=/dev/zero of="$disk/filler" bs=1k 2>/dev/null
    [ -s "$disk/filler" ] || return 1
  fi
}

# company, how the disk is, option, file name, the least size of the output
refused() {
  local company=$1 state=$2 option=$3 name=$4 least=$5
  # The output is as large as the case says, written where there is room.
  "$tarvel" --user DEMO --company "$company" "$option" "$work/$name" 2>"$work/err" ||
    { cat "$work/err"; return 1; }
  local size
  size=$(stat -c %s "$work/$name")
  [ "$size" -ge "$least" ] || { echo "$name is only $size bytes"; return 1; }
  [ "$state" != small ] || [ "$size" -lt 16384 ] || { echo "$name is not small: $size"; return 1; }

  fresh_disk "$name" "$( [ "$state" = partial ] && echo partial || echo full )" || return 1
  "$tarvel" --user DEMO --company "$company" "$option" "$disk/$name" 2>"$work/err"
  local status=$?
  [ "$status" = 1 ] && grep -q "No queda espacio en el disco para .*$disk/$name\." "$work/err" ||
    { echo "status $status"; cat "$work/err"; return 1; }
  # Spanish only: no English line beside the cause.
  ! grep -q -i "error\b\|unknown\|not written\|cannot" "$work/err" || { cat "$work/err"; return 1; }
  [ "$(cat "$disk/$name"; echo x)" = "${older}x" ] || { echo "the older $name changed"; return 1; }
  local expected=$name
  [ "$state" = partial ] || expected="filler $name"
  [ "$(ls -A "$disk" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ')" ] ||
    { ls -la "$disk"; return 1; }
}

# Company 3's CSV and text fit in Qt's write buffer; the rest are larger than the disk.
check "small CSV on a full disk" refused 3 small --print-report r3.csv 1000
check "small text on a full disk" refused 3 small --print-report r3.txt 1000
for state in full partial; do
  check "report PDF, $state disk" refused 1 "$state" --print-report r.pdf 20000
  check "report text, $state disk" refused 1 "$state" --print-report r.txt 20000
  check "report HTML, $state disk" refused 1 "$state" --print-report r.html 20000
  check "report CSV, $state disk" refused 1 "$state" --print-report r.csv 10000
  check "listing PDF, $state disk" refused 1 "$state" --print-listing l.pdf 20000
  check "screenshot PNG, $state disk" refused 1 "$state" --screenshot s.png 10000
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
