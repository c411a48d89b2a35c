#!/usr/bin/env bash
# tarvel --print-report as a user runs it without a display: the banded report of the company's
# relations in the format the file's extension names, written whole or not at all; no records
# is status 2 with its message and no file.
set -uo pipefail
tarvel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR
export TARVEL_PASSWORD=demo-test
out=$work/out
mkdir -p "$out"
passed=0 failed=0
check() { # name, command...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
print() { "$tarvel" --user DEMO --company "$1" --print-report "$2" 2>"$work/err"; }
# Only the files asked for: no temporary file is left beside them.
only() { [ "$(ls "$out" | tr "\n" " ")" = "$* " ] || { ls -la "$out"; false; }; }

pdf() {
  print 1 "$out/relacion.pdf" || { cat "$work/err"; return 1; }
  local text
  text=$(pdftotext -layout "$out/relacion.pdf" -) || return 1
  grep -q "NOMINA - Relación Docente/Categoría" <<<"$text" &&
    grep -q "Colegio Nuestra Señora del Rosario" <<<"$text" &&
    grep -q "Número de Registros de Detalle:" <<<"$text" &&
    grep -q "Categoría :" <<<"$text" || { echo "$text" | head -40; return 1; }
  only relacion.pdf
}
check "PDF of company 1" pdf

# The text formats are Windows-1252: "ó" is the single byte 0xF3, and no UTF-8 is in them.
windows_1252() { LC_ALL=C grep -q $'Relaci\xf3n' "$1" && ! LC_ALL=C grep -q $'\xc3' "$1"; }
text_formats() {
  for extension in txt html csv; do
    print 1 "$out/relacion.$extension" || { cat "$work/err"; return 1; }
    windows_1252 "$out/relacion.$extension" || { echo "$extension is not Windows-1252"; return 1; }
  done
  grep -q '<meta charset="windows-1252">' "$out/relacion.html" &&
    LC_ALL=C grep -q $'^Categor\xeda :,' "$out/relacion.csv" || return 1
  only relacion.csv relacion.html relacion.pdf relacion.txt
}
check "text, HTML and CSV in Windows-1252" text_formats

# The text file is a grid of 66-line pages with the footer on line 62 of each; the CSV reads the
# category bar before the column titles under it.
page_grid() {
  LC_ALL=C awk 'BEGIN { RS = "\f" } {
      n = split($0, lines, "\r\n") - 1
      if (n != 66 || lines[62] !~ /^ *Tarvel:/) { print "page " NR ": " n " lines"; bad = 1 }
      pages = NR
    } END { exit bad || pages < 2 }' "$out/relacion.txt" &&
    LC_ALL=C grep -q $'^Categor\xeda :,[0-9]*,Identificaci\xf3n,Nombres,Nro. Contrato\r$' \
      "$out/relacion.csv"
}
check "66-line text pages, the CSV in reading order" page_grid

unknown_format() {
  print 1 "$out/relacion.odt"
  [ $? = 1 ] && grep -q "relacion.odt" "$work/err" || { cat "$work/err"; return 1; }
  only relacion.csv relacion.html relacion.pdf relacion.txt
}
check "an unknown extension is refused and writes nothing" unknown_format

unwritable_path() {
  print 1 "$work/no-such-folder/relacion.csv"
  [ $? = 1 ] && grep -q "no-such-folder/relacion.csv" "$work/err" || { cat "$work/err"; return 1; }
  [ ! -e "$work/no-such-folder" ]
}
check "an unwritable path exits 1 naming it" unwritable_path

no_records() {
  sqlite3 "$XDG_DATA_HOME/tarvel/tarvel.sqlite" "DELETE FROM NM_DRDOC WHERE COD_EMPR = 3" || return 1
  print 3 "$out/vacio.pdf"
  [ $? = 2 ] && grep -q "No hay registros para imprimir." "$work/err" || { cat "$work/err"; return 1; }
  only relacion.csv relacion.html relacion.pdf relacion.txt
}
check "no records: status 2, the message and no file" no_records

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
