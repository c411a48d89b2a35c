#!/usr/bin/env bash
# Builds the benchmarks, makes databases of 10,000, 100,000 and 1,000,000 relations and times
# every open as a first open: each sample in a fresh process (the sqlite3 shell, the bare
# prepared-statement loop, the open in-process and over HTTP to a tarvel-appserver process, the
# real host program under /usr/bin/time -v), the kinds taken in turns so that the machine's
# drift falls on all of them alike. Prints each figure as the median of SAMPLES samples with
# their min and max, against its aim, then the growth table.
# Usage: bench/run.sh [BUILD_DIR]   (default build/; SAMPLES=5, SIZES="10000 100000 1000000")
# Everything it writes goes to BUILD_DIR/bench-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$top/build}}")
samples=${SAMPLES:-5}
sizes=${SIZES:-"10000 100000 1000000"}
aim_rows=100000 # the size the aims are stated for

bash "$top/scripts/setup.sh" test # jq, sqlite3 and the build's packages
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${BUILD_JOBS:-6}" \
    --target tarvel tarvel-appserver CNmDrdoc OpenOnce ReConsultarBench >/dev/null

work=$build/bench-run
rm -rf "$work"
mkdir -p "$work/home"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; true' EXIT
export TARVEL_DEMO_PASSWORD=demo-bench TARVEL_PASSWORD=demo-bench QT_QPA_PLATFORM=offscreen
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
bin=$build/bin
results=$work/samples.tsv # rows, figure, value
: >"$results"

now_ns() { date +%s%N; }
field() { sed -n "s/^$1 //p" "$2"; }
record() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$results"; }

start_server() { # $1: database file; sets server_pid and port
    "$bin/tarvel-appserver" serve --db "sqlite:$1" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/serve.log")
        [ -n "$port" ] && return
        sleep 0.1
    done
    echo "the server did not start: $(cat "$work/serve.log")" >&2
    exit 1
}

# The host program as a clerk starts it: login, module, window, unload; timed from start to
# exit as it comes (the window drawn with its first records), and for the peak memory kept
# until every record has arrived.
host_sample() { # $1: rows, $2: figure prefix, $3: server parameter
    host_run "$3" || exit 1
    record "$1" "$2 start to first screen and exit (ms)" \
        "$(sed -n 's/.*Elapsed (wall clock).*: //p' "$work/host.err" |
            awk -F: '{ print ($1 * 60 + $2) * 1000 }')"
    host_run "$3" --stay "$(awk -v r="$1" 'BEGIN { print 2 + 3 * r / 1000000 }')" || exit 1
    record "$1" "$2 every record open, peak memory (MiB)" \
        "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/host.err" |
            awk '{ printf "%.1f", $1 / 1024 }')"
}
host_run() { # $1: server parameter, then more of the host's options
    local server=$1
    shift
    /usr/bin/time -v "$bin/tarvel" --server "$server" --user DEMO --company 1 --quit-after-load \
        "$@" >"$work/host.out" 2>"$work/host.err" || { cat "$work/host.err" >&2; return 1; }
}

open_sample() { # $1: rows, $2: figure prefix, extra OpenOnce arguments
    local rows=$1 name=$2
    shift 2
    "$bin/OpenOnce" --db "$db" "$@" >"$work/open.out" || exit 1
    [ "$(field rows "$work/open.out")" -ge "$rows" ] || { echo "short open" >&2; exit 1; }
    record "$rows" "$name open (ms)" "$(field open_ms "$work/open.out")"
    local first
    first=$(field first_ms "$work/open.out")
    [ -z "$first" ] || record "$rows" "$name first records (ms)" "$first"
    local close
    close=$(field close_ms "$work/open.out")
    [ -z "$close" ] || record "$rows" "$name close (ms)" "$close"
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(date -u +%F)"
for rows in $sizes; do
    db=$work/bench-$rows.sqlite
    bash "$top/bench/make-db.sh" "$bin/tarvel-appserver" "$db" "$rows" >/dev/null
    start_server "$db"
    for _ in $(seq "$samples"); do
        t0=$(now_ns)
        sqlite3 -readonly "$db" "SELECT * FROM NM_DRDOC" >/dev/null
        record "$rows" "sqlite3 shell, whole program (ms)" "$((($(now_ns) - t0) / 1000))e-3"
        open_sample "$rows" "bare prepared-statement loop," --bare
        open_sample "$rows" "in-process"
        open_sample "$rows" "HTTP on loopback" --server "127.0.0.1:$port"
        host_sample "$rows" "host in-process," "sqlite:$db"
        host_sample "$rows" "host over HTTP," "127.0.0.1:$port"
    done
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
done

# Per size and figure: median, min, max.
summary=$work/summary.tsv
awk -F'\t' '{ key = $1 "\t" $2; v[key] = v[key] " " ($3 + 0) }
    END { for (k in v) print k "\t" v[k] }' "$results" |
    while IFS=$'\t' read -r rows figure values; do
        sorted=$(tr ' ' '\n' <<<"$values" | sed '/^$/d' | sort -g | tr '\n' ' ')
        awk -v r="$rows" -v f="$figure" -v s="$sorted" 'BEGIN {
            n = split(s, x, " "); m = (n % 2) ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
            printf "%s\t%s\t%.1f\t%.1f\t%.1f\n", r, f, m, x[1], x[n] }'
    done >"$summary"
median() { awk -F'\t' -v r="$1" -v f="$2" '$1 == r && $2 == f { print $3 }' "$summary"; }
spread() { awk -F'\t' -v r="$1" -v f="$2" '$1 == r && $2 == f { printf "%.1f (%.1f–%.1f)", $3, $4, $5 }' "$summary"; }
met() { awk -v v="$1" -v a="$2" 'BEGIN { print (v <= a ? "yes" : "no") }'; }

"$bin/ReConsultarBench" --db "$work/bench-$aim_rows.sqlite" \
    --benchmark_out="$work/requery.json" --benchmark_out_format=json >/dev/null
counter() { jq -r --arg n "$1" --arg c "$2" \
    '.benchmarks[] | select(.name | startswith($n)) | .[$c] * 10 | round / 10' "$work/requery.json"; }

shell=$(median $aim_rows "sqlite3 shell, whole program (ms)")
inproc=$(median $aim_rows "in-process open (ms)")
http=$(median $aim_rows "HTTP on loopback open (ms)")
peak_in=$(median $aim_rows "host in-process, every record open, peak memory (MiB)")
peak_http=$(median $aim_rows "host over HTTP, every record open, peak memory (MiB)")
big=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
growth=— # needs a size beyond the aims' own
[ "$big" -le "$aim_rows" ] ||
    growth=$(awk -v a="$(median "$big" "host in-process, every record open, peak memory (MiB)")" -v b="$peak_in" \
        -v n="$big" -v m="$aim_rows" 'BEGIN { printf "%.1f", (a - b) / ((n - m) / 100000) }')
rt=$(counter BM_HttpRoundTrip p50_us)
rq_in=$(counter BM_ReConsultarInProcess p50_us)
rq_http=$(counter BM_ReConsultarHttp p50_us)

echo
echo "== Figures at $aim_rows rows: median of $samples fresh processes (min–max)"
echo
echo "| Figure | Value | Aim | Met |"
echo "|---|---|---|---|"
row() { echo "| $1 | $2 | $3 | $4 |"; }
row "sqlite3 shell, whole program (reference)" "$(spread $aim_rows "sqlite3 shell, whole program (ms)") ms" — ""
row "bare prepared-statement loop (reference)" "$(spread $aim_rows "bare prepared-statement loop, open (ms)") ms" — ""
row "open in-process: first records, the grid's computed (the open returns)" "$(spread $aim_rows "in-process first records (ms)") ms" "50 ms" "$(met "$(median $aim_rows "in-process first records (ms)")" 50)"
row "open in-process: every record, first in its process" "$(spread $aim_rows "in-process open (ms)") ms = $(awk -v a="$inproc" -v s="$shell" 'BEGIN { printf "%.2f", a / s }')× the shell" "1.5× the shell" "$(met "$(awk -v a="$inproc" -v s="$shell" 'BEGIN { print a / s }')" 1.5)"
row "close in-process" "$(spread $aim_rows "in-process close (ms)") ms" — ""
row "open over HTTP: first records, the grid's computed (the open returns)" "$(spread $aim_rows "HTTP on loopback first records (ms)") ms" "50 ms" "$(met "$(median $aim_rows "HTTP on loopback first records (ms)")" 50)"
row "open over HTTP: every record, first in its process" "$(spread $aim_rows "HTTP on loopback open (ms)") ms = $(awk -v a="$http" -v s="$shell" 'BEGIN { printf "%.2f", a / s }')× the shell" "2× the shell" "$(met "$(awk -v a="$http" -v s="$shell" 'BEGIN { print a / s }')" 2)"
row "open in-process: first records at $big rows" "$(spread "$big" "in-process first records (ms)") ms" "50 ms" "$(met "$(median "$big" "in-process first records (ms)")" 50)"
row "open over HTTP: first records at $big rows" "$(spread "$big" "HTTP on loopback first records (ms)") ms" "50 ms" "$(met "$(median "$big" "HTTP on loopback first records (ms)")" 50)"
row "close after HTTP" "$(spread $aim_rows "HTTP on loopback close (ms)") ms" — ""
row "host program in-process: start, login, first screen, unload" "$(spread $aim_rows "host in-process, start to first screen and exit (ms)") ms" — ""
row "host program over HTTP: start, login, first screen, unload" "$(spread $aim_rows "host over HTTP, start to first screen and exit (ms)") ms" — ""
row "host peak memory in-process, every record open (/usr/bin/time -v)" "$(spread $aim_rows "host in-process, every record open, peak memory (MiB)") MiB" "60 MiB" "$(met "$peak_in" 60)"
row "host peak memory over HTTP, every record open (/usr/bin/time -v)" "$(spread $aim_rows "host over HTTP, every record open, peak memory (MiB)") MiB" "60 MiB" "$(met "$peak_http" 60)"
row "host peak memory growth per 100,000 rows, in-process ($aim_rows → $big)" "$growth MiB" "10 MiB" "$([ "$growth" = — ] || met "$growth" 10)"
row "ReConsultar in-process, median / p99" "$rq_in / $(counter BM_ReConsultarInProcess p99_us) µs" "10 µs" "$(met "$rq_in" 10)"
row "ReConsultar over HTTP, median / p99" "$rq_http / $(counter BM_ReConsultarHttp p99_us) µs" "round trip + 40 µs = $(awk -v r="$rt" 'BEGIN { printf "%.0f", r + 40 }') µs" "$(met "$rq_http" "$(awk -v r="$rt" 'BEGIN { print r + 40 }')")"
row "bare HTTP round trip, GET /v1/health (reference)" "$rt / $(counter BM_HttpRoundTrip p99_us) µs" — ""

echo
echo "== Growth: medians by rows in NM_DRDOC, and the cost of one more row"
echo
header="| Figure |"
rule="|---|"
for rows in $sizes; do header="$header $rows |"; rule="$rule---|"; done
small=$(echo "$sizes" | tr ' ' '\n' | sort -n | head -1)
echo "$header per row ($small → $big) |"
echo "$rule---|"
cut -f2 "$summary" | sort -u | while read -r figure; do
    line="| $figure |"
    for rows in $sizes; do line="$line $(median "$rows" "$figure") |"; done
    per=$(awk -v a="$(median "$big" "$figure")" -v b="$(median "$small" "$figure")" \
        -v n="$big" -v m="$small" -v f="$figure" 'BEGIN {
            d = (a - b) / (n - m)
            if (f ~ /MiB/) printf "%.0f bytes", d * 1048576; else printf "%.2f µs", d * 1000 }')
    echo "$line $per |"
done
echo
echo "(samples: $results)"
