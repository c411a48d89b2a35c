#!/usr/bin/env bash
# CNmDrdoc.dll as the suite's 32-bit host sees it: the export table holds the twelve names at
# their ordinals and nothing else, every ret of an export pops what its convention says, and the
# DLL needs no DLL beyond the system's own.
set -euo pipefail
dll=$1
objdump=i686-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "$objdump not found (g++-mingw-w64-i686)"; exit 1; }
[ -f "$dll" ] || { echo "$dll not found: the cross build did not run"; exit 1; }

passed=0
failed=0
check() { # description, then the test as a command
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $what"; fi
}

# name, ordinal, bytes each ret removes ("-" for a plain ret)
exports="CambiarTamanoW 1 0x8
CambiarTamano 2 -
CambiarAltura 3 -
getServerPublicTW 4 0x4
getServerNameNetW 5 0x4
getServerGuidNetW 6 0x4
ZOpLoadDllW 7 0x24
getServerPublicT 8 -
getServerNameNet 9 -
getServerGuidNet 10 -
ZOpUnLoadDll 11 -
ZOpLoadDll 12 0x18"

header=$($objdump -p "$dll")
base=$(sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p' <<<"$header")
# "[   2] CambiarAltura" in the name table: the index into the address table, from 0.
table=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$header" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\([^[:space:]]*\)$/\2 \1/p')
actual=$(while read -r name index; do echo "$name $((index + base))"; done <<<"$table" | sort)
wanted=$(awk '{print $1, $2}' <<<"$exports" | sort)
check "export table: names and ordinals
  got:
$actual
  expected:
$wanted" [ "$actual" = "$wanted" ]
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$header" |
  grep -c 'Export RVA' || true)
check "export address table has $addresses entries, expected 12" [ "$addresses" = 12 ]

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
check "imports only system DLLs: $imports" [ "$imports" = "KERNEL32.DLL MSVCRT.DLL OLEAUT32.DLL " ]

# Every ret inside each export's code, its .cold part included. Symbols are the decorated names
# that the .def file maps: _ZOpLoadDll@36, _ZOpLoadDll@36.cold, _ZOpUnLoadDll.
rets=$($objdump -d --no-show-raw-insn "$dll" | awk '
  /^[0-9a-f]+ <.*>:$/ {
    symbol = $2; gsub(/[<>:]/, "", symbol)
    sub(/^_/, "", symbol); sub(/\..*$/, "", symbol); sub(/@[0-9]+$/, "", symbol)
    next
  }
  /^$/ { symbol = ""; next }
  symbol != "" && $0 ~ /:\t(rep[a-z]* )?ret/ {
    operand = ($0 ~ /\$0x/) ? substr($NF, 2) : "-"
    print symbol, operand
  }')
while read -r name _ bytes; do
  found=$(awk -v n="$name" '$1 == n {print $2}' <<<"$rets" | sort -u | tr '\n' ' ')
  check "$name: every ret pops $bytes, found: ${found:-no ret}" [ "$found" = "$bytes " ]
done <<<"$exports"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
