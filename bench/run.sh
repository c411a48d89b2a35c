#!/usr/bin/env bash
# Builds the benchmarks, makes the 100,000-row database in a temporary folder, runs everything
# and prints the figures against their aims.
# Usage: bench/run.sh [BUILD_DIR]   (default: build/ of the repository; BUILD_DIR may also be set)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
    --target tarvel-appserver OpenBench ReConsultarBench OpenMemory >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/bench.sqlite
export TARVEL_DEMO_PASSWORD=demo-bench QT_QPA_PLATFORM=offscreen
bash "$top/bench/make-db.sh" "$build/bin/tarvel-appserver" "$db"

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
"$build/bin/OpenBench" --db "$db" --benchmark_out="$work/open.json" --benchmark_out_format=json
"$build/bin/ReConsultarBench" --db "$db" --benchmark_out="$work/requery.json" \
    --benchmark_out_format=json

# name -> real time (ms for the opens, µs for the re-queries) and percentiles
time_of() { jq -r --arg n "$2" '.benchmarks[] | select(.name | startswith($n)) | .real_time' "$1"; }
counter() { jq -r --arg n "$2" --arg c "$3" '.benchmarks[] | select(.name | startswith($n)) | .[$c]' "$1"; }
verdict() { awk -v v="$1" -v a="$2" 'BEGIN { printf "%s", (v <= a ? "met" : "NOT met") }'; }

shell=$(time_of "$work/open.json" BM_Sqlite3Shell)
inproc=$(time_of "$work/open.json" BM_OpenRelationInProcess)
http=$(time_of "$work/open.json" BM_OpenRelationHttp)
echo
echo "== Opening QryNmDrdoc on 100,000 rows, events attached (20 buffered rows)"
awk -v s="$shell" -v i="$inproc" -v h="$http" 'BEGIN {
    printf "sqlite3 shell      %7.1f ms\n", s
    printf "in-process         %7.1f ms  = %.2fx the shell (aim 1.5x)\n", i, i / s
    printf "HTTP on loopback   %7.1f ms  = %.2fx the shell (aim 3x)\n", h, h / s }'
echo "in-process aim $(verdict "$(awk -v i="$inproc" -v s="$shell" 'BEGIN{print i/s}')" 1.5)," \
     "HTTP aim $(verdict "$(awk -v h="$http" -v s="$shell" 'BEGIN{print h/s}')" 3)"

echo
echo "== One ReConsultar of QryEmpleado (median / 99th percentile)"
for name in BM_BareIndexedSelect BM_ReConsultarInProcess BM_ReConsultarHttp BM_HttpRoundTrip; do
    printf "%-24s p50 %8.1f µs   p99 %8.1f µs\n" "$name" \
        "$(counter "$work/requery.json" $name p50_us)" "$(counter "$work/requery.json" $name p99_us)"
done
echo "in-process aim (20 µs) $(verdict "$(counter "$work/requery.json" BM_ReConsultarInProcess p50_us)" 20)," \
     "HTTP aim (150 µs) $(verdict "$(counter "$work/requery.json" BM_ReConsultarHttp p50_us)" 150)"

echo
echo "== Peak memory, one in-process open of the 100,000 rows (/usr/bin/time -v)"
for mode in "" --peak-after-login; do
    /usr/bin/time -v "$build/bin/OpenMemory" --db "$db" $mode >"$work/mem.out" 2>"$work/mem.err"
    peak=$(sed -n 's/^peak_kib //p' "$work/mem.out")
    whole=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/mem.err")
    printf "%-20s whole program %6.1f MiB, peak %s %6.1f MiB, open %s ms\n" "${mode:-(as run)}" \
        "$(awk -v k="$whole" 'BEGIN{print k/1024}')" \
        "${mode:+after login}" "$(awk -v k="$peak" 'BEGIN{print k/1024}')" \
        "$(sed -n 's/^open_ms //p' "$work/mem.out")"
done
echo "(aim: under 60 MiB; the login's Argon2id check alone takes 64 MiB for a moment)"
