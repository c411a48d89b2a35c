#!/usr/bin/env bash
# The host and the module against a tarvel-appserver on PostgreSQL, as many clerks use it.
set -uo pipefail
tarvel=$1
appserver=$2
admin_url=$(cat "${TARVEL_TEST_PG_URL_FILE:?the address file of the PostgreSQL fixture}")
work=$(mktemp -d)
database=tarvel_host_$$
db_url=${admin_url%/*}/$database
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  psql -q "$admin_url" -c "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

psql -q "$admin_url" -c "CREATE DATABASE $database" >/dev/null || exit 1
TARVEL_DEMO_PASSWORD=demo-pg "$appserver" init --db "$db_url" --demo >/dev/null || exit 1
"$appserver" serve --db "$db_url" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(grep -oE 'listening on 127.0.0.1:[0-9]+' "$work/serve.log" | grep -oE '[0-9]+$')
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/serve.log"; exit 1; }

if TARVEL_PASSWORD=demo-pg "$tarvel" --server "127.0.0.1:$port" --user DEMO --company 1 \
  --screenshot "$work/window.png" 2>"$work/err"; then
  echo "1 passed, 0 failed"
else
  cat "$work/err"
  echo "0 passed, 1 failed"
  exit 1
fi
