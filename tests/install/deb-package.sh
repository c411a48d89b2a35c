#!/usr/bin/env bash
# The Debian package as a user gets it: cpack -G DEB from the build tree, clean for lintian,
# unpacked into a scratch root, every installed piece in place (its changelog and manual pages
# too), its dependencies real packages, both programs naming its version, and the host run from
# the unpacked tree (libraries through its RPATH, not the build tree's) loading the installed
# module on the embedded server.
set -uo pipefail
build=$1
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$cpack" -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/tarvel_*.deb) || fail "no package made"
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
root=$work/root

for file in usr/bin/tarvel usr/bin/tarvel-appserver usr/share/applications/tarvel.desktop \
  usr/share/icons/hicolor/scalable/apps/tarvel.svg usr/share/tarvel/translations/qtbase_es.qm \
  usr/share/tarvel/translations/tarvel_es.qm \
  usr/share/doc/tarvel/copyright usr/share/doc/tarvel/CHANGELOG.md; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
module=$(find "$root/usr/lib" -name libCNmDrdoc.so) && [ -n "$module" ] ||
  fail "the module library is not in the package"
# The embedded server, which the host loads at run time beside TarvelCtrl.
embedded=$(dirname "$module")/libTarvelEmbedded.so
[ -f "$embedded" ] || fail "the embedded server's library is not beside the module"
grep -qx "Exec=tarvel" "$root/usr/share/applications/tarvel.desktop" || fail "desktop entry"

# Debian's own checks: no error, no warning, and every hardening feature in every binary.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh test)"
lintian --display-info "$deb" >"$work/lintian" 2>"$work/lintian.err" ||
  grep -q '^[EW]: ' "$work/lintian" || { cat "$work/lintian.err"; fail "lintian did not run"; }
if grep -E '^[EW]: |^I: [^ ]+ hardening-' "$work/lintian"; then
  fail "lintian finds the package at fault"
fi

# The Debian changelog and both manual pages, for this version.
for file in usr/share/doc/tarvel/changelog.gz usr/share/man/man1/tarvel.1.gz \
  usr/share/man/man1/tarvel-appserver.1.gz; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
version=$(dpkg-deb -f "$deb" Version)
zcat "$root/usr/share/doc/tarvel/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the Debian changelog does not name the package's version"
for program in tarvel tarvel-appserver; do
  zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH .* \"$program $version\"" ||
    fail "the manual page of $program is not made from this version's program"
done

# Every dependency names a package of this machine's distribution.
for dependency in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*//; s/|.*//; s/ //g'); do
  dpkg-query -W "$dependency" >/dev/null 2>&1 || fail "dependency $dependency is not a package here"
done

# Nothing of the build tree is reached: the tree resolves its own libraries.
if ldd "$root/usr/bin/tarvel" "$module" "$embedded" | grep -E "not found|$build"; then
  fail "the installed programs reach outside the package"
fi

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export TMPDIR=$work
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR LD_LIBRARY_PATH
mkdir -p "$HOME"
# Both programs name the package's version.
for program in tarvel tarvel-appserver; do
  "$root/usr/bin/$program" --version >"$work/out" 2>&1 || { cat "$work/out"; fail "$program --version"; }
  [ "$(cat "$work/out")" = "$program $version" ] || { cat "$work/out"; fail "$program --version"; }
done
TARVEL_PASSWORD=demo-package "$root/usr/bin/tarvel" --user DEMO --company 1 --quit-after-load \
  2>"$work/err" || { cat "$work/err"; fail "the installed host does not load the installed module"; }
[ ! -s "$work/err" ] || { cat "$work/err"; fail "the installed host wrote on standard error"; }
echo "package $(basename "$deb") installs and runs"
