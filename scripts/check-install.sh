#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's first steps as a new user takes them: "bash scripts/run.sh" (headless here),
# then "cmake --install build-release --prefix DIR"; and a packager's staged install of that
# build, made without the tests and benchmarks as the README's packaging steps make theirs.
# Checks that the programs and their manual pages are installed and that the pages open.
set -euo pipefail
cd "$(dirname "$0")/.."
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run.sh >/dev/null
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build-release --prefix "$prefix" >/dev/null
for file in bin/varnolet bin/varnolet-db share/man/man1/varnolet.1 share/man/man1/varnolet-db.1; do
  [ -e "$prefix/$file" ] || { echo "check-install: $file was not installed" >&2; exit 1; }
done
"$prefix/bin/varnolet-db" --version >/dev/null
for page in varnolet varnolet-db; do
  man -l "$prefix/share/man/man1/$page.1" 2>/dev/null | grep -q "SYNOPSIS" ||
    { echo "check-install: man $page shows nothing" >&2; exit 1; }
done
DESTDIR="$prefix/package" cmake --install build-release --prefix /usr >/dev/null
[ -e "$prefix/package/usr/share/man/man1/varnolet-db.1" ] ||
  { echo "check-install: the staged install lacks the manual page" >&2; exit 1; }
echo "check-install: run.sh's build installs with its manual pages"
