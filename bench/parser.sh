#!/usr/bin/env bash
# Times the client's push parser against YAJL on the records answer of every NM_DRDOC row, for
# each size: a database made by make-db.sh, a tarvel-appserver serve on it, then one ParserBench
# run (SAMPLES rounds, the kinds in turns; in-process from memory and over loopback HTTP).
# Usage: bench/parser.sh [BUILD_DIR]   (default build/; SAMPLES=5, SIZES="100000 1000000")
# BOOST_JSON_INCLUDE=DIR adds Boost.JSON: DIR holds Boost 1.81's headers, e.g. the usr/include
# of `apt-get download libboost1.81-dev` unpacked with `dpkg-deb -x` (it cannot be installed
# beside the tree's libboost1.74-dev).
# Everything it writes goes to BUILD_DIR/bench-parser.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$top/build}}")
samples=${SAMPLES:-5}
sizes=${SIZES:-"100000 1000000"}

bash "$top/scripts/setup.sh" test # sqlite3, libyajl-dev and the build's packages
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVEL_BENCH_BOOST_JSON_INCLUDE="${BOOST_JSON_INCLUDE:-}" >/dev/null
cmake --build "$build" --parallel "${BUILD_JOBS:-6}" --target tarvel-appserver ParserBench >/dev/null

work=$build/bench-parser
rm -rf "$work"
mkdir -p "$work"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; true' EXIT
export TARVEL_DEMO_PASSWORD=demo-bench
bin=$build/bin

for rows in $sizes; do
    db=$work/bench-$rows.db
    bash "$top/bench/make-db.sh" "$bin/tarvel-appserver" "$db" "$rows" >/dev/null
    "$bin/tarvel-appserver" serve --db "sqlite:$db" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
    port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.log")
    [ -n "$port" ] || { echo "the server did not start: $(cat "$work/serve.log")" >&2; exit 1; }
    echo "== $rows rows"
    "$bin/ParserBench" --server "127.0.0.1:$port" --samples "$samples"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    rm -f "$db" "$db-wal" "$db-shm"
done
