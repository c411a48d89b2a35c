#!/usr/bin/env bash
# Logins of one user sent all at once: how many go in with the right password, how many are
# checked with a wrong one, and how long the burst takes. Prints one line per burst.
# Usage: bench/login-burst.sh [COUNT] [BUILD_DIR] [DB_URL]
#   COUNT logins at once (20 by default); DB_URL an initialised database with the demo data and
#   TARVEL_DEMO_PASSWORD as its DEMO's password (default: a fresh SQLite file).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-20}
build=${2:-${BUILD_DIR:-$top/build}}
db=${3:-}
cmake --build "$build" --target tarvel-appserver >/dev/null

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
if [ -z "$db" ]; then
    export TARVEL_DEMO_PASSWORD=demo-bench
    db="sqlite:$work/burst.sqlite"
    "$build/bin/tarvel-appserver" init --db "$db" --demo >/dev/null
fi
"$build/bin/tarvel-appserver" serve --db "$db" --listen 127.0.0.1:0 \
    --trusted-proxy 127.0.0.1 >"$work/serve.log" &
server=$!
for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.log")

# burst PASSWORD ADDRESS: COUNT logins of DEMO at once; the statuses counted.
burst() {
    local password=$1 from=$2 start end
    start=$(date +%s.%N)
    seq "$count" | xargs -P "$count" -I{} curl -s -o /dev/null -w '%{http_code}\n' \
        -H "X-Forwarded-For: $from" -H 'Content-Type: application/json' \
        -d "{\"user\":\"DEMO\",\"password\":\"$password\"}" "http://127.0.0.1:$port/v1/login" \
        >"$work/statuses"
    end=$(date +%s.%N)
    printf "%sin %.2f s\n" "$(sort "$work/statuses" | uniq -c | awk '{printf "%s x %s, ", $1, $2}')" \
        "$(echo "$end - $start" | bc)"
}
echo "right password, $count at once: $(burst "$TARVEL_DEMO_PASSWORD" 10.8.0.1)"
echo "wrong password, $count at once: $(burst wrong 10.8.0.2)"
