#!/usr/bin/env bash
# A shared library built hidden exports its API and none of the code it inlines from Qt or
# nlohmann's JSON. Arguments: pairs of a library and one API symbol (mangled) it must export.
set -euo pipefail
failed=0
while [ $# -ge 2 ]; do
  lib=$1 api=$2
  shift 2
  names=$(nm -D --defined-only "$lib" | awk '{print $3}')
  if ! grep -qx -- "$api" <<<"$names"; then
    echo "$(basename "$lib"): $api is not exported"
    failed=1
  fi
  # Templates and inline members compiled into the library (QList<T>::, QString::, nlohmann::).
  leaked=$(c++filt <<<"$names" | grep -E '^(Q[A-Za-z0-9]+(<.*>)?|QtPrivate|nlohmann)::' || true)
  if [ -n "$leaked" ]; then
    echo "$(basename "$lib") exports $(wc -l <<<"$leaked") symbols of inline code, e.g.:"
    head -3 <<<"$leaked"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "1 passed, 0 failed"
