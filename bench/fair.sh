#!/usr/bin/env bash
# One user floods tarvel-appserver with slow statements (each sent again once answered) while
# another user reads: FairBench times the reader's light read. A fresh server and database per
# run; each engine once with the serve defaults (calls capped per session and per user), once
# with the caps lifted, as every call was served before them.
# Usage: bench/fair.sh [BUILD_DIR] [sqlite|postgresql ...]   (default: both engines)
#   SECONDS_EACH=30   length of a timed run
#   FLOOD=16          the flooding user's slow statements at once (one session)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
shift || true
engines=${*:-sqlite postgresql}
seconds=${SECONDS_EACH:-30}
flood=${FLOOD:-16}

cmake --build "$build" --target tarvel-appserver FairBench >/dev/null
appserver=$build/bin/tarvel-appserver
work=$(mktemp -d)
server_pid=
pg_started=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$pg_started" ] && bash "$top/tests/appserver/pg-fixture.sh" stop "$work/pg"
    rm -rf "$work"
}
trap cleanup EXIT
export TARVEL_DEMO_PASSWORD=${TARVEL_DEMO_PASSWORD:-demo-fair}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); load $(cut -d' ' -f1-3 /proc/loadavg)"
for engine in $engines; do
    if [ "$engine" = postgresql ]; then
        bash "$top/tests/appserver/pg-fixture.sh" start "$work/pg" >/dev/null
        pg_started=1
        admin=$(cat "$work/pg/url")
        psql -q "$admin" -c "DROP DATABASE IF EXISTS fair" -c "CREATE DATABASE fair"
        db=${admin%/postgres}/fair
    else
        db=sqlite:$work/fair.sqlite
    fi
    "$appserver" init --db "$db" --demo >/dev/null
    printf '%s\n' "$TARVEL_DEMO_PASSWORD" |
        "$appserver" add-user --db "$db" --user READER --type A --companies 1 >/dev/null
    for caps in "" "--max-calls-per-session 1024 --max-calls-per-user 1024"; do
        # shellcheck disable=SC2086
        "$appserver" serve --db "$db" --listen 127.0.0.1:0 $caps >"$work/serve.out" 2>&1 &
        server_pid=$!
        for _ in $(seq 100); do grep -q "listening on" "$work/serve.out" && break; sleep 0.1; done
        port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.out")
        echo
        echo "$engine, serve ${caps:-(defaults)}"
        "$build/bin/FairBench" --server "127.0.0.1:$port" --flooder DEMO --reader READER \
            --flood "$flood" --seconds "$seconds"
        kill "$server_pid"
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    done
done
