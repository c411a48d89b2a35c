#!/usr/bin/env bash
# The module's dynamic symbol table holds the twelve exports and no other function, and the
# library runs no code of its own when it is loaded.
set -euo pipefail
lib=$1
expected="CambiarAltura CambiarTamano CambiarTamanoW ZOpLoadDll ZOpLoadDllW ZOpUnLoadDll
getServerGuidNet getServerGuidNetW getServerNameNet getServerNameNetW getServerPublicT
getServerPublicTW"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
wanted=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$actual" != "$wanted" ]; then
  echo "exported: $actual"
  echo "expected: $wanted"
  exit 1
fi
functions=$(nm -D --defined-only "$lib" | awk '$2 == "T" || $2 == "W" || $2 == "i"' | wc -l)
[ "$functions" = 12 ] || { echo "expected 12 exported functions, found $functions"; exit 1; }
# Only the compiler's own frame_dummy may sit in .init_array: one 8-byte entry.
init_hex=$(readelf -S -W "$lib" | awk '$2 == ".init_array" {print $6}')
init_size=$((16#${init_hex:-0}))
if [ "$init_size" -gt 8 ]; then
  echo ".init_array holds $((init_size / 8)) entries: something runs at library load"
  exit 1
fi
if readelf -S -W "$lib" | grep -q '\.ctors'; then
  echo "the library has a .ctors section: something runs at library load"
  exit 1
fi
echo "1 passed, 0 failed"
