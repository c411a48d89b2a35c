#!/usr/bin/env bash
# Many clients against tarvel-appserver on loopback: a fresh server and database per run, then
# LoadBench with each client count. Prints LoadBench's tables.
# Usage: bench/load.sh [BUILD_DIR] [sqlite|postgresql]
#   CLIENTS="50 256"   client counts, one run each
#   SECONDS_EACH=20    length of a run
#   APPSERVER=PATH     another tarvel-appserver to measure (default: BUILD_DIR's)
#   SERVE_ARGS="..."   extra serve options, e.g. "--threads 32"
#   CALLS=0            calls per client besides its login (0: until the time is up)
#   SLOW=0             connections that send a header line a second meanwhile
# Each client logs in as a user of its own (LD001, LD002, ...) from an address of its own, as
# clerks at their desks would; the server trusts the benchmark as its proxy for those addresses.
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
    # Company 1 grows by 1,000 contracts of its first employee, so that each open reads a
    # thousand rows; the SQL is the same on both engines.
    grow="WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 1000),
          first(cod) AS (SELECT MIN(COD_EMPL) FROM BI_EMPLE WHERE COD_EMPR = 1)
          INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT)
          SELECT 1, cod, 'L-' || i FROM seq, first;
          INSERT INTO NM_DRDOC (ACT_USUA, COD_EMPR, COD_EMPL, NRO_CONT, COD_CADO)
          SELECT 'DEMO', 1, COD_EMPL, NRO_CONT,
                 (SELECT MIN(COD_CADO) FROM NM_DCADO WHERE COD_EMPR = 1)
          FROM NM_CONTR WHERE COD_EMPR = 1 AND NRO_CONT LIKE 'L-%';"
    if [ "$engine" = postgresql ]; then
        psql -q "$db" -c "$grow"
    else
        sqlite3 "${db#sqlite:}" "PRAGMA foreign_keys=ON; $grow"
    fi
    for i in $(seq "$n"); do
        printf '%s\n' "$TARVEL_DEMO_PASSWORD" |
            "$appserver" add-user --db "$db" --user "$(printf 'LD%03d' "$i")" --type A \
                --companies 1 >/dev/null
    done
    # shellcheck disable=SC2086
    "$appserver" serve --db "$db" --listen 127.0.0.1:0 --trusted-proxy 127.0.0.1 ${SERVE_ARGS:-} >"$work/serve.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do grep -q "listening on" "$work/serve.out" && break; sleep 0.1; done
    port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.out")
    echo
    "$build/bin/LoadBench" --server "127.0.0.1:$port" --clients "$n" --seconds "$seconds" \
        --calls "${CALLS:-0}" --users LD --slow "${SLOW:-0}" --pid "$server_pid"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
done
