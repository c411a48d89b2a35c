#!/usr/bin/env bash
# Many clients against tarvel-appserver on loopback: a fresh server and database per run, then
# LoadBench with each client count. Prints LoadBench's tables.
# Usage: bench/load.sh [BUILD_DIR] [sqlite|postgresql]
#   CLIENTS="50 256"   client counts, one run each
#   SECONDS_EACH=20    length of a run
#   APPSERVER=PATH     another tarvel-appserver to measure (default: BUILD_DIR's)
#   SERVE_ARGS="..."   extra serve options, e.g. "--threads 32"
#   SLOW=0             connections that send a header line a second meanwhile
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
engine=${2:-sqlite}
clients=${CLIENTS:-50 256}
seconds=${SECONDS_EACH:-20}

cmake --build "$build" --target tarvel-appserver LoadBench >/dev/null
appserver=${APPSERVER:-$build/bin/tarvel-appserver}
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ "$engine" = postgresql ] && bash "$top/tests/appserver/pg-fixture.sh" stop "$work/pg"
    rm -rf "$work"
}
trap cleanup EXIT
export TARVEL_DEMO_PASSWORD=${TARVEL_DEMO_PASSWORD:-demo-load}
ulimit -n 65536 2>/dev/null || true

if [ "$engine" = postgresql ]; then
    bash "$top/tests/appserver/pg-fixture.sh" start "$work/pg"
    admin=$(cat "$work/pg/url")
fi

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $engine"
echo "server: $appserver ${SERVE_ARGS:-}"
for n in $clients; do
    if [ "$engine" = postgresql ]; then
        psql -q "$admin" -c "DROP DATABASE IF EXISTS load_$n" -c "CREATE DATABASE load_$n"
        db=${admin%/postgres}/load_$n
    else
        db=sqlite:$work/load-$n.sqlite
    fi
    "$appserver" init --db "$db" --demo >/dev/null
    # shellcheck disable=SC2086
    "$appserver" serve --db "$db" --listen 127.0.0.1:0 ${SERVE_ARGS:-} >"$work/serve.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do grep -q "listening on" "$work/serve.out" && break; sleep 0.1; done
    port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.out")
    echo
    "$build/bin/LoadBench" --server "127.0.0.1:$port" --clients "$n" --seconds "$seconds" \
        --slow "${SLOW:-0}" --pid "$server_pid"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
done
