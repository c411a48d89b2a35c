#!/usr/bin/env bash
# The host in a folder without the embedded server's library (nor the server's): a remote server
# over HTTP still works, the embedded default and an sqlite: address end with status 1 and a
# message that names the library, and nothing is created.
set -uo pipefail
bin=$(dirname "$1")
appserver=$2
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
export TARVEL_PASSWORD=demo-test TARVEL_DEMO_PASSWORD=demo-test
passed=0 failed=0
check() { # name, command...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

# The program and the client's libraries only, as links where the file system allows.
copy=$work/bin
mkdir "$copy"
for file in tarvel libCNmDrdoc.so libTarvelAutomation.so libTarvelBase.so libTarvelCtrl.so \
  libTarvelPlatform.so; do
  ln "$bin/$file" "$copy/$file" 2>/dev/null || cp "$bin/$file" "$copy/$file" || exit 1
done

"$appserver" init --db "sqlite:$work/remote.sqlite" --demo >/dev/null 2>&1 || exit 1
"$appserver" serve --db "sqlite:$work/remote.sqlite" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/serve.log"; exit 1; }

remote_without_it() {
  "$copy/tarvel" --server "127.0.0.1:$port" --user DEMO --company 1 --quit-after-load \
    2>"$work/err" || { cat "$work/err"; return 1; }
}
check "an HTTP client runs without the server's libraries" remote_without_it

# The default (a first run) and an existing file alike.
embedded_missing() { # server...
  "$copy/tarvel" "$@" --user DEMO --company 1 --quit-after-load 2>"$work/err"
  local status=$?
  [ "$status" = 1 ] &&
    grep -q "Falta el servidor integrado $copy/libTarvelEmbedded.so, que abre las bases de datos locales" \
      "$work/err" || { echo "status $status"; cat "$work/err"; return 1; }
  # The host makes the default folder private at every start; no database goes into it.
  [ -z "$(ls -A "$XDG_DATA_HOME/tarvel" 2>/dev/null)" ] || { echo "a database was created"; return 1; }
}
check "the embedded default without its library: status 1 and the message" embedded_missing
check "an sqlite: address without the library: status 1 and the message" \
  embedded_missing --server "sqlite:$work/remote.sqlite"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
