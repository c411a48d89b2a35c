#!/usr/bin/env bash
# How many password guesses the server checks in a given time: against one user, and against
# ever other users from one address. Prints the checked (401) and the at-once refused (429).
# Usage: bench/login-guessing.sh [SECONDS] [BUILD_DIR]   (default 60 s, build/ of the repository)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${2:-${BUILD_DIR:-$top/build}}
cmake --build "$build" --target tarvel-appserver >/dev/null

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
export TARVEL_DEMO_PASSWORD=demo-bench
"$build/bin/tarvel-appserver" init --db "sqlite:$work/guess.sqlite" --demo >/dev/null
"$build/bin/tarvel-appserver" serve --db "sqlite:$work/guess.sqlite" --listen 127.0.0.1:0 \
    --trusted-proxy 127.0.0.1 >"$work/serve.log" &
server=$!
for _ in $(seq 100); do grep -q "listening on" "$work/serve.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on [^:]*:\([0-9]*\).*/\1/p' "$work/serve.log")

# guess FROM USER-PREFIX: wrong logins for $seconds s, one after another, as fast as answered.
guess() {
    local from=$1 prefix=$2 n=0 checked=0 refused=0 user
    local end=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$end" ]; do
        n=$((n + 1))
        user=$prefix
        [ "$prefix" = "U" ] && user="U$n"
        status=$(curl -s -o /dev/null -w '%{http_code}' -H "X-Forwarded-For: $from" \
            -H 'Content-Type: application/json' \
            -d "{\"user\":\"$user\",\"password\":\"guess$n\"}" "http://127.0.0.1:$port/v1/login")
        case $status in 401) checked=$((checked + 1)) ;; 429) refused=$((refused + 1)) ;; esac
    done
    echo "$checked checked, $refused refused at once (429)"
}
echo "one user (DEMO), $seconds s:         $(guess 10.9.0.1 DEMO)"
echo "a new user code per guess, $seconds s: $(guess 10.9.0.2 U)"
