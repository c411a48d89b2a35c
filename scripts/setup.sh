#!/usr/bin/env bash
# Installs the Debian packages that are missing: `setup.sh run` what building and running need,
# `setup.sh test` (the default) the test and benchmark tools too.
# Starts at once when they are all there already.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
mode=${1:-test}
run_pkgs="cmake g++ pkg-config ninja-build \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n qt6-l10n-tools libgl-dev \
  fonts-liberation2 libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libpq-dev libsqlite3-dev \
  libssl-dev libboost-dev dpkg-dev help2man"
test_pkgs="libgtest-dev libgmock-dev libbenchmark-dev poppler-utils sqlite3 jq postgresql-15 \
  clang-14 libclang-rt-14-dev haproxy xvfb xauth xdotool imagemagick binutils lintian \
  g++-mingw-w64-i686 wine wine32:i386 python3 openssl libyajl-dev"
case "$mode" in
run) pkgs=$run_pkgs ;;
test) pkgs="$run_pkgs $test_pkgs" ;;
*)
  echo "usage: $0 [run|test]" >&2
  exit 2
  ;;
esac
if ! dpkg -s $pkgs >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages; run this as root to install them: $pkgs" >&2
    exit 1
  fi
  # Only the Windows tests need 32-bit packages.
  if [ "$mode" = test ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $pkgs
fi
