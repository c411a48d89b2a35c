#!/usr/bin/env bash
# The batch commands fail loudly: a company the user may not use is status 1 with the message
# and writes nothing; an empty or missing output path is status 2 with the usage; the listing
# is a PDF only. The PDFs carry the title their design prints.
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
# A run that must end by itself: the deadline only keeps a hang from stopping the test.
run() { timeout 60 "$tarvel" --user DEMO "$@" 2>"$work/err"; }
older=$'el contenido de antes\n'

forbidden_company() {
  local command target status
  for command in --print-listing:x.pdf --print-report:x.pdf --print-report:x.csv \
    --screenshot:x.png --quit-after-load:; do
    target=${command#*:}
    rm -f "$out"/*
    [ -z "$target" ] || printf '%s' "$older" >"$out/$target"
    if [ -z "$target" ]; then run --company 99 "${command%%:*}"; else
      run --company 99 "${command%%:*}" "$out/$target"; fi
    status=$?
    [ "$status" = 1 ] && grep -q "El usuario DEMO no tiene acceso a la empresa 99\." "$work/err" &&
      ! grep -q "se abre la empresa" "$work/err" || { echo "$command: $status"; cat "$work/err"; return 1; }
    [ -z "$target" ] || [ "$(cat "$out/$target"; echo x)" = "${older}x" ] ||
      { echo "$command wrote $target"; return 1; }
    [ "$(ls -A "$out")" = "$target" ] || { ls -la "$out"; return 1; }
  done
}
check "a company the user may not use: status 1, the message, nothing written" forbidden_company

empty_path() {
  local option status
  for option in --print-listing --print-report --screenshot; do
    run --company 1 "$option" ""
    status=$?
    [ "$status" = 2 ] && grep -q -- "$option needs the path of the file to write" "$work/err" &&
      grep -q "usage: tarvel \[options\]" "$work/err" || { echo "$option: $status"; cat "$work/err"; return 1; }
    run --company 1 "$option"
    status=$?
    [ "$status" = 2 ] && grep -q "Missing value after '$option'" "$work/err" &&
      grep -q "usage: tarvel \[options\]" "$work/err" || { echo "$option: $status"; cat "$work/err"; return 1; }
  done
}
check "an empty or missing output path: status 2 and the usage" empty_path

listing_is_pdf() {
  local name status
  rm -f "$out"/*
  for name in x.txt x.html x.csv x.pdf.txt x; do
    run --company 1 --print-listing "$out/$name"
    status=$?
    [ "$status" = 2 ] && grep -q -- "--print-listing writes a PDF file (.pdf), not '$out/$name'" "$work/err" &&
      grep -q -- "--print-report writes .pdf, .txt, .html, .csv" "$work/err" &&
      grep -q "usage: tarvel \[options\]" "$work/err" || { echo "$name: $status"; cat "$work/err"; return 1; }
  done
  [ -z "$(ls -A "$out")" ] || { ls -la "$out"; return 1; }
  # The extension's letter case does not matter.
  run --company 1 --print-listing "$out/LISTADO.PDF" || { cat "$work/err"; return 1; }
  [ "$(head -c 5 "$out/LISTADO.PDF")" = "%PDF-" ]
}
check "--print-listing writes a PDF only" listing_is_pdf

# The title in the document information and the XMP, beside the author and subject.
titled() { # file, title, subject
  local info meta
  info=$(pdfinfo "$1") && meta=$(pdfinfo -meta "$1") || return 1
  grep -qx "Title: *$2" <<<"$info" && grep -qx "Author: *Tarvel" <<<"$info" &&
    grep -qx "Subject: *$3" <<<"$info" || { echo "$info"; return 1; }
  grep -q "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">$2</rdf:li>" <<<"$meta" &&
    grep -q "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">$3</rdf:li>" <<<"$meta" &&
    grep -q "<rdf:li>Tarvel</rdf:li>" <<<"$meta" || { echo "$meta"; return 1; }
}
pdf_titles() {
  run --company 1 --print-listing "$out/listado.pdf" || { cat "$work/err"; return 1; }
  # The title is the text that the listing's page header prints.
  grep -q "Nómina - Relación docente categoría" <<<"$(pdftotext -layout "$out/listado.pdf" -)" &&
    titled "$out/listado.pdf" "Nómina - Relación docente categoría" \
      "Tarvel – Relación Docente/Categoría" || return 1
  run --company 1 --print-report "$out/informe.pdf" || { cat "$work/err"; return 1; }
  grep -q "NOMINA - Relación Docente/Categoría" <<<"$(pdftotext -layout "$out/informe.pdf" -)" &&
    titled "$out/informe.pdf" "NOMINA - Relación Docente/Categoría" \
      "NOMINA - Relación Docente/Categoría"
}
check "the PDFs' titles are their designs' titles" pdf_titles

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
