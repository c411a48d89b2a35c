#!/usr/bin/env bash
# Hostile command texts against a running serve: status and time of each answer.
# Usage: bench/text-checks.sh http://127.0.0.1:PORT USER PASSWORD
set -euo pipefail
base=$1; user=$2; password=$3
token=$(curl -s -X POST "$base/v1/login" -d "{\"user\":\"$user\",\"password\":\"$password\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
ask() {
    local what=$1 text=$2
    printf '%s' "$text" | python3 -c 'import json,sys; print(json.dumps({"commandText": sys.stdin.read()}))' >/tmp/text-checks-body.json
    local out; out=$(curl -s -o /tmp/text-checks-answer.json -w "%{http_code} %{time_total}" \
        -X POST -H "Authorization: Bearer $token" -d @/tmp/text-checks-body.json \
        "$base/v1/providers/DtsPTemporal/records")
    printf '%-22s %s %7.1f ms  %s\n' "$what" "${out% *}" "$(python3 -c "print(${out#* }*1000)")" \
        "$(head -c 100 /tmp/text-checks-answer.json)"
}
ask lock-table-fill "SELECT count(pg_try_advisory_lock(i)) FROM generate_series(1, 300000) AS g(i)"
ask cancel-every-backend "SELECT pg_cancel_backend(pid) FROM pg_stat_activity"
ask pg_settings "SELECT name, setting FROM pg_settings"
ask pg_stat_activity "SELECT usename, query FROM pg_stat_activity"
ask pg_stat_user_tables "SELECT relname, n_live_tup FROM pg_stat_user_tables"
ask version "SELECT version()"
ask inet_server_addr "SELECT inet_server_addr()"
ask pg_notify "SELECT pg_notify('canal', 'x')"
ask repeat-1GB "SELECT repeat('x', 1000000000)"
ask attribute-setting "SELECT ('work_mem'::text).current_setting"
ask recursion "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"
ask stack-depth "$(python3 -c "print('SELECT 1' + '+1' * 100000)")"
ask division-by-zero "SELECT 1 / 0"
ask nested-27 "$(python3 -c "
q = 'SELECT NOM_CADO AS a FROM NM_DCADO'
for i in range(27): q = f'SELECT a || a AS a FROM ({q}) s'
print(q)")"
ask module-text "SELECT COD_EMPR, COD_CADO FROM NM_DCADO WHERE RTRIM(UPPER(NOM_CADO)) LIKE '%A%' ESCAPE '!'"
status=$(curl -s -o /dev/null -w "%{http_code}" -X POST "$base/v1/login" -d "{\"user\":\"$user\",\"password\":\"$password\"}")
echo "login afterwards        $status"
