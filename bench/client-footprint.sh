#!/usr/bin/env bash
# What an HTTP client of a remote server carries: the libraries a held-open `tarvel --server
# HOST:PORT` maps, and its start time and peak memory (`/usr/bin/time -v`, median of SAMPLES)
# against the same host on the embedded server. Writes only under a scratch folder.
#   bench/client-footprint.sh [BUILD_DIR]      # default build/; SAMPLES=5
# APPSERVER names another server program (to measure an older build's host against this one's).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
samples=${SAMPLES:-5}
bin=$build/bin
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
export TARVEL_PASSWORD=demo-bench TARVEL_DEMO_PASSWORD=demo-bench

appserver=${APPSERVER:-$bin/tarvel-appserver}
"$appserver" init --db "sqlite:$work/demo.sqlite" --demo >/dev/null
"$appserver" serve --db "sqlite:$work/demo.sqlite" --listen 127.0.0.1:0 \
  >"$work/serve.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/serve.log"; exit 1; }

# The libraries of a run held open after its load, once the module's window is up.
maps() { # server
  "$bin/tarvel" --server "$1" --user DEMO --company 1 --quit-after-load --stay 5 &
  local pid=$! found=
  for _ in $(seq 100); do
    grep -q libCNmDrdoc "/proc/$pid/maps" 2>/dev/null && found=1 && break
    sleep 0.1
  done
  [ -n "$found" ] || { echo "the module never loaded"; exit 1; }
  sleep 2 # the login and the first open, well within the stay
  grep -o '/[^ ]*\.so[^ ]*' "/proc/$pid/maps" | sort -u | xargs -n1 basename
  wait "$pid"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
timed() { # label server
  local i t0 t1
  for i in $(seq "$samples"); do
    t0=$(date +%s%N)
    /usr/bin/time -v "$bin/tarvel" --server "$2" --user DEMO --company 1 --quit-after-load \
      2>"$work/time.$i" >/dev/null
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000)) >>"$work/wall.$1"
  done
  local wall rss
  wall=$(median <"$work/wall.$1")
  rss=$(for i in $(seq "$samples"); do
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.$i"
  done | median)
  printf '%-10s start to exit %5d ms   peak RSS %7d KiB   (median of %d)\n' \
    "$1" "$wall" "$rss" "$samples"
}

http=127.0.0.1:$port
echo "== libraries mapped by tarvel --server $http (held open)"
maps "$http" >"$work/http.maps"
cat "$work/http.maps" | tr '\n' ' '
echo
echo "server-side ones among them:"
grep -E 'TarvelAppService|TarvelEmbedded|libpq|libsqlite3|libsodium' "$work/http.maps" || echo "(none)"
echo "== count: $(wc -l <"$work/http.maps") libraries over HTTP"
# The embedded file is made once by the first run.
"$bin/tarvel" --server "sqlite:$work/demo.sqlite" --user DEMO --company 1 --quit-after-load
maps "sqlite:$work/demo.sqlite" >"$work/embedded.maps"
echo "== count: $(wc -l <"$work/embedded.maps") libraries on the embedded server"
timed HTTP "$http"
timed embedded "sqlite:$work/demo.sqlite"
