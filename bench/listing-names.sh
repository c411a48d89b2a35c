#!/usr/bin/env bash
# The listing of 20,000 records of 20,000 employees (one contract each, 100 categories) from the
# print command to the finished PDF over loopback HTTP to a tarvel-appserver process: where the
# employees' names cost most, since each record is an employee of its own. Runs listing-bench
# RUNS times (default 3), each in a fresh process; prints seconds and server calls per run.
# Usage: bench/listing-names.sh [BUILD_DIR] [RUNS]   (default build/, 3)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-${BUILD_DIR:-$top/build}}")
runs=${2:-3}
cmake --build "$build" --parallel "${BUILD_JOBS:-6}" --target tarvel-appserver listing-bench >/dev/null

work=$build/bench-listing-names
rm -rf "$work"
mkdir -p "$work/home"
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; true' EXIT
export TARVEL_DEMO_PASSWORD=demo-bench TARVEL_PASSWORD=demo-bench QT_QPA_PLATFORM=offscreen
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
bin=$build/bin
db=$work/listing.sqlite

"$bin/tarvel-appserver" init --db "sqlite:$db" --demo >/dev/null
sqlite3 "$db" >/dev/null <<'SQL'
PRAGMA foreign_keys=ON;
BEGIN;
DELETE FROM NM_DRDOC;
WITH RECURSIVE c(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM c WHERE k < 100)
INSERT OR IGNORE INTO NM_DCADO (COD_EMPR, COD_CADO, NOM_CADO) SELECT 1, k, 'Categoría ' || k FROM c;
WITH RECURSIVE e(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM e WHERE n < 19999)
INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, COD_INTE)
SELECT 1, 60000000 + n, printf('%-25s', 'Nombre ' || n || ' Peña'),
       printf('%-25s', 'Apellido Núñez ' || n), printf('%-6s', 'B' || n) FROM e;
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < 19999)
INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC)
SELECT 1, 60000000 + i, printf('%-12s', printf('L-%07d', i)), '2018-01-01T00:00:00.000' FROM r;
WITH RECURSIVE r(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM r WHERE i < 19999)
INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_CADO)
SELECT 'DEMO    ', '2019-01-01T08:00:00.000', 'A', 1, 60000000 + i,
       printf('%-12s', printf('L-%07d', i)), i % 100 + 1 FROM r;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL

"$bin/tarvel-appserver" serve --db "sqlite:$db" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/serve.log"; exit 1; }

value() { sed -n "s/^$2 //p" "$work/$1.out"; }
printf '| Run | Seconds | Pages | Server calls (employee) |\n|---|---:|---:|---:|\n'
for run in $(seq "$runs"); do
    "$bin/listing-bench" --server "127.0.0.1:$port" --out "$work/http-$run.pdf" >"$work/run$run.out" 2>"$work/run$run.err"
    printf '| over HTTP, run %d | %.3f | %d | %s (%s) |\n' "$run" "$(value "run$run" seconds)" \
        "$(value "run$run" pages)" "$(value "run$run" server_calls)" \
        "$(value "run$run" employee_calls)"
done
echo "PDFs in $work"
