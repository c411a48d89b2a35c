#!/usr/bin/env bash
# The listing of 10,000 records in 100 categories (2,500 employees with 4 contracts each), and of
# 20,000 records over 20,000 employees, from the print command to the finished PDF: in-process on
# the embedded server and over loopback HTTP to a tarvel-appserver process. In the same run the
# floor, listing-floor: the same rows' texts and boxes, read from the saved listing (no data
# access), drawn straight with QPainter on QPdfWriter, fonts embedded; beside it the engine's own
# drawing of the saved pages, the texts alone drawn three ways (drawText, kept QStaticText, the
# glyph table), the banded report with its floor, and (LISTING_CHROMIUM=1, the
# default) headless Chromium printing the rows as an HTML table, one category per page. Each
# figure is one run in a fresh process; prints seconds, pages per second, peak memory, server
# calls and the ratios to the floor: to its drawing (writer to finished file) and to its whole
# process.
# Usage: bench/listing.sh [BUILD_DIR]   (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$top/build}}")

# Chromium only for this comparison: it is no part of the system's set-up.
chromium=${LISTING_CHROMIUM:-1}
if [ "$chromium" = 1 ] && ! command -v chromium >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel "${BUILD_JOBS:-6}" --target tarvel-appserver listing-bench \
    listing-floor listing-texts >/dev/null

work=$build/bench-listing
rm -rf "$work"
mkdir -p "$work/home"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; true' EXIT
export TARVEL_DEMO_PASSWORD=demo-bench TARVEL_PASSWORD=demo-bench QT_QPA_PLATFORM=offscreen
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
bin=$build/bin

make_db() { # db records employees: record i is contract i % (records / employees) of employee
    # i / (records / employees), category i % 100 + 1, so that every category holds a hundredth
    # of the records; the company's other relations replaced.
    local db=$1 records=$2 employees=$3
    "$bin/tarvel-appserver" init --db "sqlite:$db" --demo >/dev/null
    sqlite3 "$db" >/dev/null <<SQL
PRAGMA foreign_keys=ON;
BEGIN;
DELETE FROM NM_DRDOC;
WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 100)
INSERT OR IGNORE INTO NM_DCADO (COD_EMPR, COD_CADO, NOM_CADO) SELECT 1, k, 'Categoría ' || k FROM c;
WITH RECURSIVE e(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM e WHERE n < $employees - 1)
INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE)
SELECT 1, 60000000 + n, printf('%-25s', 'Nombre ' || n || ' Peña'),
       printf('%-25s', 'Apellido Núñez ' || n), printf('%-6s', 'B' || n) FROM e;
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < $records - 1)
INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC)
SELECT 1, 60000000 + i / ($records / $employees), printf('%-12s', printf('L-%07d', i)),
       '2018-01-01T00:00:00.000' FROM r;
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < $records - 1)
INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_CADO)
SELECT 'DEMO    ', '2019-01-01T08:00:00.000', 'A', 1, 60000000 + i / ($records / $employees),
       printf('%-12s', printf('L-%07d', i)), i % 100 + 1 FROM r;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
}

timed() { # name, command...: /usr/bin/time -v's wall time and peak memory of the command
    local name=$1; shift
    /usr/bin/time -v "$@" >"$work/$name.out" 2>"$work/$name.time" ||
        { cat "$work/$name.out" "$work/$name.time"; exit 1; }
}
value() { sed -n "s/^$2 //p" "$work/$1.out"; }
pdf_pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }

serve() { # db: a serve process on the file; sets server_pid and port
    "$bin/tarvel-appserver" serve --db "sqlite:$1" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
    server_pid=$!
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$work/serve.log"; exit 1; }
}
unserve() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=; }

listing_runs() { # tag db: the listing in-process and over HTTP, then its floor and the
    # engine's drawing of the saved pages
    local tag=$1 db=$2
    timed "$tag-inprocess" "$bin/listing-bench" --server "sqlite:$db" \
        --out "$work/$tag-inprocess.pdf" --pages "$work/$tag.trl"
    serve "$db"
    timed "$tag-http" "$bin/listing-bench" --server "127.0.0.1:$port" --out "$work/$tag-http.pdf"
    unserve
    timed "$tag-floor" "$bin/listing-floor" "$work/$tag.trl" "$work/$tag-floor.pdf"
    timed "$tag-drawing" "$bin/listing-bench" --floor --pages "$work/$tag.trl" \
        --out "$work/$tag-drawing.pdf"
}

make_db "$work/listing.sqlite" 10000 2500
make_db "$work/listing20k.sqlite" 20000 20000
listing_runs 10k "$work/listing.sqlite"
listing_runs 20k "$work/listing20k.sqlite"
# The 10,000 records' texts alone, drawn three ways with the measuring fonts.
for way in drawText static table; do
    timed "texts-$way" "$bin/listing-texts" "$work/10k.trl" "$way" "$work/texts-$way.pdf"
done
db=$work/listing.sqlite

# The banded report RptNmDrdoc over the 10,000 records, as tarvel --print-report prints it, and
# its own floor: its pages drawn alone by the engine.
timed report "$bin/listing-bench" --server "sqlite:$db" --report --out "$work/report.pdf" \
    --pages "$work/report.trl"
timed report_floor "$bin/listing-bench" --floor --pages "$work/report.trl" \
    --out "$work/report-floor.pdf"

if [ "$chromium" = 1 ]; then
    # The same rows as an HTML table per category, each on a page of its own.
    {
        printf '<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
        printf '@page{size:letter;margin:10mm}body{font:8pt Arial}table{width:100%%;border-collapse:collapse}'
        printf 'section{break-before:page}section:first-child{break-before:auto}'
        printf 'th{text-align:left;text-decoration:underline;font-size:10pt}td,th{padding:0 2px}</style></head><body>\n'
        sqlite3 -separator '|' "$db" "SELECT r.COD_CADO, CAST(r.COD_EMPL AS INTEGER), rtrim(e.NOM_EMPL) || ' ' || rtrim(e.APE_EMPL), rtrim(r.NRO_CONT)
            FROM NM_DRDOC r JOIN BI_EMPLE e ON e.COD_EMPR = r.COD_EMPR AND e.COD_EMPL = r.COD_EMPL
            WHERE r.COD_EMPR = 1 ORDER BY r.COD_CADO, r.COD_EMPL, r.NRO_CONT" |
        awk -F'|' '$1 != last { if (last != "") print "</table></section>";
                                 printf "<section><h4>Categoría : %s</h4><table><tr><th>Identificación</th><th>Nombres</th><th>Nro. Contrato</th></tr>\n", $1; last = $1 }
                   { printf "<tr><td>%s</td><td>%s</td><td>%s</td></tr>\n", $2, $3, $4 }
                   END { print "</table></section>" }'
        printf '<p style="text-align:right"><b>Número de Registros de Detalle: 10000</b></p></body></html>\n'
    } >"$work/listing.html"
    timed chromium chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
        --user-data-dir="$work/chromium" --print-to-pdf="$work/chromium.pdf" "file://$work/listing.html"
fi

wall() { # seconds of the whole process, from /usr/bin/time -v
    sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$1.time" |
        awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }'
}
peak_mib() { awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$work/$1.time"; }
calls() { echo "$(value "$1" server_calls) ($(value "$1" employee_calls))"; }

row() { # label seconds pages memory calls floor-seconds floor-process-seconds
    awk -v n="$1" -v s="$2" -v p="$3" -v m="$4" -v c="$5" -v f="$6" -v w="$7" \
        'BEGIN { printf "| %s | %.3f | %d | %.0f | %s | %s | %.2f | %s |\n", n, s, p, p / s, m, c,
                 s / f, w == "" ? "–" : sprintf("%.2f", s / w) }'
}
table() { # tag label
    local tag=$1 label=$2 f w
    f=$(value "$tag-floor" seconds); w=$(wall "$tag-floor")
    printf '| %s | Seconds | Pages | Pages/s | Peak memory (MiB) | Server calls (employee) | × floor | × floor process |\n' "$label"
    printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
    row "Print command → PDF, in-process" "$(value "$tag-inprocess" seconds)" \
        "$(value "$tag-inprocess" pages)" "$(peak_mib "$tag-inprocess")" "$(calls "$tag-inprocess")" "$f" "$w"
    row "Print command → PDF, over HTTP" "$(value "$tag-http" seconds)" \
        "$(value "$tag-http" pages)" "$(peak_mib "$tag-http")" "$(calls "$tag-http")" "$f" "$w"
    row "Floor: listing-floor, writer to finished file" "$f" "$(value "$tag-floor" pages)" \
        "$(peak_mib "$tag-floor")" "–" "$f" ""
    row "Floor: listing-floor, whole process" "$w" "$(value "$tag-floor" pages)" \
        "$(peak_mib "$tag-floor")" "–" "$f" "$w"
    row "The engine's drawing of the saved pages alone" "$(value "$tag-drawing" seconds)" \
        "$(value "$tag-drawing" pages)" "$(peak_mib "$tag-drawing")" "–" "$f" "$w"
    echo
}
table 10k "10,000 records, 2,500 employees"
table 20k "20,000 records, 20,000 employees"

f=$(value 10k-floor seconds)
report_floor_s=$(value report_floor seconds)
printf '| 10,000 records, other runs | Seconds | Pages | Pages/s | Peak memory (MiB) | Server calls (employee) | × its floor | |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
row "Banded report → PDF, in-process" "$(value report seconds)" "$(value report pages)" \
    "$(peak_mib report)" "$(calls report)" "$report_floor_s" ""
row "Its floor: the banded report's pages drawn alone" "$report_floor_s" \
    "$(value report_floor pages)" "$(peak_mib report_floor)" "–" "$report_floor_s" ""
[ "$chromium" = 1 ] &&
    row "Headless Chromium, HTML table (× the listing's floor)" "$(wall chromium)" \
        "$(pdf_pages "$work/chromium.pdf")" "$(peak_mib chromium)" "–" "$f" ""
echo
printf '| The 10,000 records'"'"' texts alone, with the measuring fonts | Seconds |\n|---|---:|\n'
printf '| QPainter::drawText (the engine before its glyph table) | %.3f |\n' "$(value texts-drawText seconds)"
printf '| one QStaticText per distinct text, kept | %.3f |\n' "$(value texts-static seconds)"
printf '| the glyph table'"'"'s runs (the engine now) | %.3f |\n' "$(value texts-table seconds)"
echo
echo "Peak memory: the whole process (the listing runs after the module's load of the records"
echo "into the window); Chromium: its largest process. Chromium's time is its whole run."
echo "PDFs in $work"
