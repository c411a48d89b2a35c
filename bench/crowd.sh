#!/usr/bin/env bash
# One address's crowd of idle or stalled connections against a normal client on another address
# (bench/CrowdBench.cpp): a fresh SQLite server per case, with the default per-address cap and
# without it (a cap above the crowd).
# Usage: bench/crowd.sh [BUILD_DIR]
#   SOCKETS=600  SECONDS_EACH=20  MODES="idle body header"  CAPS="64 100000"
#   SERVE_ARGS="..." (e.g. --max-clients 20)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
sockets=${SOCKETS:-600}
seconds=${SECONDS_EACH:-20}
modes=${MODES:-idle body header}
caps=${CAPS:-64 100000}
cmake --build "$build" --target tarvel-appserver CrowdBench >/dev/null

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
ulimit -n 65536 2>/dev/null || true
export TARVEL_DEMO_PASSWORD=demo-crowd
"$build/bin/tarvel-appserver" init --db "sqlite:$work/crowd.sqlite" --demo >/dev/null

run() { # CAP MODE
    "$build/bin/tarvel-appserver" serve --db "sqlite:$work/crowd.sqlite" --listen 127.0.0.1:0 \
        --max-connections-per-address "$1" ${SERVE_ARGS:-} >"$work/serve.log" &
    server=$!
    for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
    port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.log")
    printf 'cap %-6s ' "$1"
    "$build/bin/CrowdBench" "$port" "$2" "$sockets" "$seconds"
    kill "$server" && wait "$server" 2>/dev/null || true
    server=
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); ${SERVE_ARGS:-default serve options}"
for mode in $modes; do
    for cap in $caps; do run "$cap" "$mode"; done
done
