#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Varnolet in Release, puts a demo database beside the
# program if there is none, and starts it. Without a display it runs on a virtual X display,
# saves a screenshot once the first contact shows, prints its path and ends the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVARNOLET_BUILD_TESTS=OFF -DVARNOLET_BUILD_BENCH=OFF >/dev/null
# Everything a release holds, the manual pages too, so that "cmake --install" finds it all.
cmake --build "$build"

database="$build/varnolet.mdb"
if [ ! -e "$database" ]; then
  "$build/varnolet-db" demo "$database"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/varnolet"
fi

# Headless: a virtual display of our own.
source scripts/virtual_display.sh
start_virtual_display 1024x768x24
xvfb=$virtual_display_pid
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
# Qt wants a private runtime directory, which a bare virtual display has none of.
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

"$build/varnolet" &
program=$!
window=""
for _ in $(seq 100); do
  window=$(xwininfo -name Varnolet 2>/dev/null | awk '/Window id:/ { print $4 }') || true
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || { echo "Varnolet ended before its window showed." >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "Varnolet's window did not show." >&2; exit 1; }
# The first contact is in the boxes before the window's first paint; give that paint a moment.
sleep 1
screenshot="$(pwd)/$build/varnolet-screenshot.png"
import -window "$window" "$screenshot"
echo "$screenshot"
