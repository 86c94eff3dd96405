#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building, running and testing Varnolet need.
# Quick when everything is already there: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
  libsqlite3-dev sqlite3
  postgresql-15 libpq-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  mdbtools-dev libglib2.0-dev
  libx11-dev xvfb xauth x11-utils imagemagick fonts-dejavu-core fonts-liberation2
  desktop-file-utils appstream help2man man-db python3 python3-vobject khard
  libcurl4-openssl-dev libxml2-dev radicale vdirsyncer openssl
  clang-format clang-tidy clang-tools-14
  clang libclang-rt-14-dev
)
# With --windows, also what the Windows build and its tests under Wine need
# (scripts/windows-deps.sh, scripts/build-windows.sh, scripts/test-windows.sh).
if [ "${1:-}" = "--windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 fonts-wine nsis xvfb xauth xdotool x11-utils zip unzip
    dpkg-dev tcl librsvg2-bin icoutils file curl autoconf automake libtool gettext
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
# Another apt run on the machine may hold the lock for a while: wait for it.
lock=(-o DPkg::Lock::Timeout=600)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends \
  "${missing[@]}" >&2
