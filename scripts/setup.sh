#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need.
# Starts at once when they are all there already.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
pkgs="cmake g++ pkg-config ninja-build libgtest-dev libgmock-dev libbenchmark-dev \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql libgl-dev \
  fonts-liberation2 poppler-utils \
  libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libpq-dev libsqlite3-dev sqlite3 \
  postgresql-15 libssl-dev libboost-dev clang-14 libclang-rt-14-dev haproxy \
  xvfb xauth xdotool imagemagick binutils g++-mingw-w64-i686 wine wine32:i386"
if ! dpkg -s $pkgs >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "setup: missing packages; run this as root to install them: $pkgs" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $pkgs
fi
