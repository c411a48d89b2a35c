#!/usr/bin/env bash
# The hungriest client texts, 16 at once, against a real `serve` on each engine (bench/memory.py
# prints the table). The server (and on PostgreSQL the cluster) runs in a memory cgroup of its
# own, so that a case that escapes its bounds fails here instead of taking the machine.
# Usage: bench/memory.sh [sqlite|postgresql|both] [BUILD_DIR]   (as root; default both)
# LIMIT_MIB (2048): the cgroup's bound; BUDGET_MIB: serve --memory-budget-mib (its default);
# SHOW_ERRORS=1: each refusal's message on standard error; CASES=TEXT: only the cases whose
# name holds TEXT.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
engines=${1:-both}
build=${2:-${BUILD_DIR:-$top/build}}
limit=$((${LIMIT_MIB:-2048} << 20))
cmake --build "$build" --target tarvel-appserver >/dev/null
appserver=$build/bin/tarvel-appserver
export TARVEL_DEMO_PASSWORD=demo-bench

work=$(mktemp -d /tmp/tarvel-memory-XXXXXX)
chmod 755 "$work"
server=
cages=()
# stop: SIGTERM, then SIGKILL after 10 s.
stop() {
    kill "$server" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
}
cleanup() {
    [ -z "$server" ] || stop
    [ -f "$work/pg/datadir" ] && bash "$top/tests/appserver/pg-fixture.sh" stop "$work/pg"
    for cage in "${cages[@]}"; do rmdir "$cage" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# cage NAME PID: a memory cgroup (v2 or v1) of LIMIT bytes below this shell's, holding PID.
cage() {
    local dir
    if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
        dir=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup)/tarvel-$1-$$
        mkdir -p "$dir" && echo "$limit" >"$dir/memory.max"
    else
        dir=/sys/fs/cgroup/memory$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)/tarvel-$1-$$
        mkdir -p "$dir" && echo "$limit" >"$dir/memory.limit_in_bytes"
    fi
    echo "$2" >"$dir/cgroup.procs"
    cages+=("$dir")
}

run() {
    local engine=$1 url postmaster=
    if [ "$engine" = sqlite ]; then
        url=sqlite:$work/memory.sqlite
    else
        bash "$top/tests/appserver/pg-fixture.sh" start "$work/pg"
        postmaster=$(head -1 "$(cat "$work/pg/datadir")/postmaster.pid")
        cage pg "$postmaster" # the backends forked from now on are in it too
        local admin
        admin=$(cat "$work/pg/url")
        psql -q "$admin" -c "CREATE DATABASE memory_bench" >/dev/null
        url=${admin%/postgres}/memory_bench
    fi
    "$appserver" init --db "$url" --demo >/dev/null
    local budget=()
    [ -n "${BUDGET_MIB:-}" ] && budget=(--memory-budget-mib "$BUDGET_MIB")
    "$appserver" serve --db "$url" --listen 127.0.0.1:0 --threads 16 "${budget[@]}" \
        >"$work/serve.log" 2>&1 &
    server=$!
    cage serve "$server"
    for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
    local port
    port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.log")
    echo "### $engine (cgroup bound $((limit >> 20)) MiB)"
    local failed=0
    python3 "$top/bench/memory.py" "$engine" "$port" "$server" $postmaster || failed=1
    stop
    [ "$failed" = 0 ] || exit 1
    echo
}

case $engines in
both)
    run sqlite
    run postgresql
    ;;
sqlite | postgresql) run "$engines" ;;
*) echo "usage: $0 [sqlite|postgresql|both] [BUILD_DIR]" >&2 && exit 2 ;;
esac
