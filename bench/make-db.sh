#!/usr/bin/env bash
# Makes the benchmarks' database: the server's schema and demo data, then NM_DRDOC filled up to
# ROWS rows (100,000 by default) that point at the demo employees, so that every record's
# calculated fields find their employee.
# Usage: make-db.sh APPSERVER_EXE DB_FILE [ROWS]
set -euo pipefail
appserver=$1
db=$2
rows=${3:-100000}

rm -f "$db" "$db-wal" "$db-shm"
TARVEL_DEMO_PASSWORD=${TARVEL_DEMO_PASSWORD:-demo-bench} \
    "$appserver" init --db "sqlite:$db" --demo >/dev/null

# Rows cycle through the employees of every company; contract numbers "B-nnnnnnn" keep the keys
# unique, and each gets its contract in NM_CONTR and a category of its own company, as the server
# requires. Dates vary over a few years so that every local hour is different.
sqlite3 "$db" >/dev/null <<SQL
PRAGMA journal_mode=WAL;
PRAGMA foreign_keys=ON;
BEGIN;
CREATE TEMP TABLE employees AS
    SELECT row_number() OVER (ORDER BY COD_EMPR, COD_EMPL) - 1 AS n, COD_EMPR, COD_EMPL
    FROM BI_EMPLE;
CREATE TEMP TABLE categories AS
    SELECT COD_EMPR, COD_CADO,
           row_number() OVER (PARTITION BY COD_EMPR ORDER BY COD_CADO) - 1 AS k,
           count(*) OVER (PARTITION BY COD_EMPR) AS of_company
    FROM NM_DCADO;
CREATE TEMP TABLE extra AS
    WITH RECURSIVE seq(i) AS (
        SELECT 1
        UNION ALL
        SELECT i + 1 FROM seq
        WHERE i < $rows - (SELECT count(*) FROM NM_DRDOC))
    SELECT i, e.COD_EMPR, e.COD_EMPL, printf('%-12s', printf('B-%07d', i)) AS NRO_CONT
    FROM seq
    JOIN employees e ON e.n = i % (SELECT count(*) FROM employees);
INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INIC)
SELECT COD_EMPR, COD_EMPL, NRO_CONT, '2018-01-01T00:00:00.000' FROM extra;
INSERT INTO NM_DRDOC (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_CADO)
SELECT 'DEMO    ',
       strftime('%Y-%m-%dT%H:%M:%f', '2019-01-01', '+' || (i * 13) || ' minutes'),
       CASE i % 3 WHEN 0 THEN 'M' ELSE 'A' END,
       x.COD_EMPR, x.COD_EMPL, x.NRO_CONT,
       CASE WHEN i % 7 = 0 THEN NULL ELSE
           (SELECT c.COD_CADO FROM categories c
            WHERE c.COD_EMPR = x.COD_EMPR AND c.k = i % c.of_company) END
FROM extra x;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
echo "$db: $(sqlite3 "$db" 'SELECT count(*) FROM NM_DRDOC') rows in NM_DRDOC, $(sqlite3 "$db" 'PRAGMA foreign_key_check' | wc -l) without their contract or category"
