#!/usr/bin/env bash
# The host program as a user runs it without a display: loads the module, embeds the window,
# draws it, unloads and exits; a refused load ends with status 1.
set -uo pipefail
tarvel=$1
appserver=$2
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
# Never the user's own files: the embedded server's data folder goes to the scratch folder.
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
# Outside a login session, as in a container: the host makes its own runtime folder, quietly.
export TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
export TARVEL_PASSWORD=demo-test
passed=0 failed=0
check() { # name, command...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

# A normal run writes nothing on standard error.
quiet() { [ ! -s "$work/err" ] || { cat "$work/err"; false; }; }

quit_after_load() { "$tarvel" --user DEMO --company 1 --quit-after-load 2>"$work/err" && quiet; }
check "quit after load, quietly" quit_after_load

screenshot() {
  "$tarvel" --user DEMO --company 1 --screenshot "$work/window.png" 2>"$work/err" &&
    [ "$(head -c 8 "$work/window.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] && quiet
}
check "screenshot is a PNG, drawn quietly" screenshot

# The listing straight to PDF: a whole file, quietly; a path that cannot be written is said and
# leaves nothing behind.
print_listing() {
  "$tarvel" --user DEMO --company 2 --print-listing "$work/listing.pdf" 2>"$work/err" &&
    quiet || return 1
  local text
  text=$(pdftotext -layout "$work/listing.pdf" -) || return 1
  grep -q "Instituto Técnico Industrial Núñez" <<<"$text" && grep -q "Tarvel: ZNmDrdoc" <<<"$text" ||
    { echo "no header or footer in the listing"; return 1; }
  mkdir "$work/out-folder.pdf"
  local target cause status
  for target in "$work/missing/listing.pdf" "$work/out-folder.pdf"; do
    "$tarvel" --user DEMO --company 2 --print-listing "$target" 2>"$work/err"
    status=$?
    [ "$target" = "$work/out-folder.pdf" ] && cause="no es un archivo normal" ||
      cause="la carpeta no existe"
    [ "$status" = 1 ] && grep -q "El listado no se escribió en $target." "$work/err" &&
      grep -q "el archivo PDF $target.*$cause" "$work/err" || { cat "$work/err"; return 1; }
  done
  [ ! -e "$work/missing" ] && [ -z "$(ls -A "$work/out-folder.pdf")" ] ||
    { echo "a failed run left a file"; ls -la "$work/out-folder"; return 1; }
}
check "print listing to PDF, and an unwritable path refused" print_listing

refused_load() {
  "$tarvel" --company 1 --quit-after-load 2>"$work/err"
  local status=$?
  [ "$status" = 1 ] && [ -s "$work/err" ]
}
check "refused load exits 1 with a message" refused_load

# Without the dialog a missing password is said as such, not as a refused one.
missing_password() {
  TARVEL_PASSWORD= "$tarvel" --user DEMO --company 1 --quit-after-load 2>"$work/err"
  [ $? = 1 ] && grep -q "TARVEL_PASSWORD" "$work/err"
}
check "missing password named without a display" missing_password

password_on_command_line() {
  "$tarvel" --user DEMO secret --quit-after-load 2>"$work/err"
  [ $? = 2 ] && grep -q "never given on the command line" "$work/err"
}
check "password on the command line refused" password_on_command_line

# A first run from the command line: the password file's password becomes DEMO's, the next run
# logs in with it, and nothing prints it.
first_run_password_file() {
  local home=$work/first
  mkdir -p "$home"
  printf 'de-mi-archivo\n' >"$work/password"
  HOME=$home XDG_DATA_HOME=$home/data TARVEL_PASSWORD= "$tarvel" --user DEMO --company 1 \
    --password-file "$work/password" --quit-after-load >"$work/out" 2>&1 || { cat "$work/out"; return 1; }
  [ -f "$home/data/tarvel/tarvel.sqlite" ] || { echo "no database in the data folder"; return 1; }
  ! grep -q de-mi-archivo "$work/out" || { echo "the password was printed"; return 1; }
  HOME=$home XDG_DATA_HOME=$home/data TARVEL_PASSWORD=de-mi-archivo "$tarvel" --user DEMO \
    --company 1 --quit-after-load 2>"$work/err" || { cat "$work/err"; return 1; }
  HOME=$home XDG_DATA_HOME=$home/data TARVEL_PASSWORD=demo-test "$tarvel" --user DEMO \
    --company 1 --quit-after-load 2>"$work/err"
  [ $? = 1 ] && grep -q "Usuario o contraseña no válidos." "$work/err"
}
check "first run takes the password file's password for DEMO" first_run_password_file

# The embedded database holds password hashes: made 0600 in a 0700 folder; wider rights left by
# an older version are taken back at the next start, with a note, and the start after is quiet.
private_database() {
  local data=$work/first/data/tarvel modes
  modes=$(stat -c %a "$data" "$data/tarvel.sqlite" | tr '\n' ' ')
  [ "$modes" = "700 600 " ] || { echo "modes of the folder and the file: $modes"; return 1; }
  chmod 755 "$data" && chmod 644 "$data/tarvel.sqlite"
  local run=(env HOME=$work/first XDG_DATA_HOME=$work/first/data TARVEL_PASSWORD=de-mi-archivo
    "$tarvel" --user DEMO --company 1 --quit-after-load)
  "${run[@]}" 2>"$work/err" || { cat "$work/err"; return 1; }
  grep -q "acceso a la carpeta de la base de datos local $data; ahora solo" "$work/err" &&
    grep -q "acceso a la base de datos local $data/tarvel.sqlite; ahora solo" "$work/err" ||
    { cat "$work/err"; return 1; }
  modes=$(stat -c %a "$data" "$data/tarvel.sqlite" | tr '\n' ' ')
  [ "$modes" = "700 600 " ] || { echo "modes after the narrowing: $modes"; return 1; }
  "${run[@]}" 2>"$work/err" && quiet
}
check "the embedded database is private, and narrowed when it was not" private_database

# Strict options: a usage error is status 2 with the usage; --help names the embedded file.
strict_options() {
  "$tarvel" --company-code 1 2>"$work/err"
  [ $? = 2 ] && grep -q "usage: tarvel \[options\]" "$work/err" || { cat "$work/err"; return 1; }
  "$tarvel" --company 0 --quit-after-load 2>"$work/err"
  [ $? = 2 ] && grep -q -- "--company needs a company code from 1 to 32767" "$work/err" ||
    { cat "$work/err"; return 1; }
  "$tarvel" --server 127.0.0.1:70000 --quit-after-load 2>"$work/err"
  [ $? = 2 ] && grep -q -- "--server needs a port from 1 to 65535, not '70000'" "$work/err" ||
    { cat "$work/err"; return 1; }
  "$tarvel" --stay soon --quit-after-load 2>"$work/err"
  [ $? = 2 ] && grep -q -- "--stay needs seconds from 0 to 3600, not 'soon'" "$work/err" ||
    { cat "$work/err"; return 1; }
  "$tarvel" --help >"$work/out" || return 1
  grep -q "$XDG_DATA_HOME/tarvel/tarvel.sqlite" "$work/out" && grep -q TARVEL_PASSWORD "$work/out" &&
    grep -q -- "--ca-file" "$work/out" && grep -q "passwd" "$work/out" || { cat "$work/out"; return 1; }
  "$tarvel" --version | grep -q '^tarvel [0-9]'
}
check "strict options, --help and --version" strict_options

# Each malformed value is a usage error (2) naming the option and the value as typed, with the
# usage; nothing is loaded. Cases: expected text, then the arguments.
usage_errors() {
  local says
  while IFS='|' read -r says args; do
    eval "set -- $args"
    "$tarvel" --user DEMO --company 1 "$@" --quit-after-load 2>"$work/err"
    local status=$?
    [ "$status" = 2 ] && grep -qF -- "$says" "$work/err" && grep -q "usage: tarvel \[options\]" "$work/err" ||
      { echo "status $status for $args"; cat "$work/err"; return 1; }
  done <<'CASES'
--filter '"AND COD_CADO = 3"', not 'AND COD_CADO = 3' (or --condition "AND COD_CADO = 3")|--filter 'AND COD_CADO = 3'
--filter '15 "AND COD_CADO = 3"', not '15 AND COD_CADO = 3'|--filter '15 AND COD_CADO = 3'
--filter has a condition with nothing after AND, not '"and"'|--filter '"and"'
--condition cannot hold a double quote, not 'AND "x" = 1'|--condition 'AND "x" = 1'
--condition needs a condition that begins with AND, as in --condition "AND COD_CADO = 3", not 'COD_CADO = 3'|--condition 'COD_CADO = 3'
--condition needs a condition that begins with AND|--condition 'ANDES = 1'
--condition and a --filter with a condition of its own ('AND COD_EMPL > 5') go one at a time|--filter '15 "AND COD_EMPL > 5"' --condition 'AND COD_CADO = 3'
--server needs a port from 1 to 65535, not 'abc' in '127.0.0.1:abc'|--server 127.0.0.1:abc
--server needs sqlite:PATH, HOST:PORT or an http:// or https:// address, not ':18950'|--server :18950
--server needs sqlite:PATH, HOST:PORT or an http:// or https:// address, not 'ftp://x'|--server ftp://x
--server needs the server's name after http://, not 'http://'|--server http://
--server sqlite: needs the path of the database file|--server sqlite:
--user needs a user code of 1 to 8 characters, not 'TOOLONGNAME'|--user TOOLONGNAME
--user needs a user code of 1 to 8 characters, not '  '|--user '  '
--password-file needs the path of the file to read|--password-file ''
CASES
}
check "malformed values are usage errors naming option and value" usage_errors

# --condition selects as the quoted launch filter does: only category 3, fewer than all.
listing_text() { # output, arguments...
  local out=$1; shift
  "$tarvel" --user DEMO --company 1 "$@" --print-listing "$work/$out.pdf" 2>"$work/err" && quiet &&
    pdftotext -layout "$work/$out.pdf" - | grep -E '^Categor|C-0' | sort >"$work/$out.txt"
}
condition_selects() {
  listing_text all || return 1
  listing_text condition --condition "AND COD_CADO = 3" || return 1
  listing_text quoted --filter '"AND COD_CADO = 3"' || return 1
  [ "$(grep '^Categor' "$work/condition.txt" | sort -u)" = "Categoría : 3" ] &&
    cmp -s "$work/condition.txt" "$work/quoted.txt" &&
    [ "$(wc -l <"$work/condition.txt")" -lt "$(wc -l <"$work/all.txt")" ] ||
    { echo "--condition did not select category 3 alone"; head "$work"/{condition,quoted}.txt; return 1; }
}
check "--condition selects as the quoted filter" condition_selects

# A filter without a condition runs with a warning; a condition the server refuses fails a
# batch run with the server's reason, and nothing is written.
filter_warning_and_refusal() {
  "$tarvel" --user DEMO --company 1 --filter 'garbage((' --quit-after-load 2>"$work/err" &&
    grep -qF "warning: --filter 'garbage((' has no condition" "$work/err" || { cat "$work/err"; return 1; }
  "$tarvel" --user DEMO --company 1 --filter '"AND garbage(("' --print-listing "$work/refused.pdf" \
    2>"$work/err"
  [ $? = 1 ] && [ ! -e "$work/refused.pdf" ] &&
    grep -qF "El servidor rechazó la condición de arranque «AND garbage((»: Sentencia rechazada:" \
      "$work/err" || { cat "$work/err"; return 1; }
}
check "a filter without a condition warned, a refused condition fails the batch" filter_warning_and_refusal

# Failures of a well-formed value (1) say their cause.
failure_causes() {
  : >"$work/empty-password"
  TARVEL_PASSWORD= "$tarvel" --user DEMO --password-file "$work/empty-password" --quit-after-load \
    2>"$work/err"
  [ $? = 1 ] && grep -qF "the password file $work/empty-password is empty" "$work/err" ||
    { cat "$work/err"; return 1; }
  "$tarvel" --user DEMO --server 127.0.0.1:1 --quit-after-load 2>"$work/err"
  [ $? = 1 ] && grep -qF "nada escucha en 127.0.0.1:1 (conexión rechazada)" "$work/err" ||
    { cat "$work/err"; return 1; }
  "$tarvel" --user DEMO --server http://no-such-host.invalid:80 --quit-after-load 2>"$work/err"
  [ $? = 1 ] && grep -qF "«no-such-host.invalid» (el DNS" "$work/err" || { cat "$work/err"; return 1; }
}
check "failures of a well-formed value name their cause" failure_causes

# A remote application server over loopback HTTP, as many clerks use it.
remote_server() {
  TARVEL_DEMO_PASSWORD=demo-remote "$appserver" init --db "sqlite:$work/remote.sqlite" --demo \
    >/dev/null 2>&1 || return 1
  "$appserver" serve --db "sqlite:$work/remote.sqlite" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
  server_pid=$!
  local port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/serve.log"; return 1; }
  TARVEL_PASSWORD=demo-remote "$tarvel" --server "127.0.0.1:$port" --user DEMO --company 2 \
    --quit-after-load 2>"$work/err" || { cat "$work/err"; return 1; }
  # A wrong password is refused by the remote server and the load fails.
  TARVEL_PASSWORD=wrong "$tarvel" --server "127.0.0.1:$port" --user DEMO --quit-after-load \
    2>"$work/err"
  [ $? = 1 ] && grep -q "Usuario o contraseña no válidos." "$work/err"
}
check "remote server over HTTP" remote_server

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
