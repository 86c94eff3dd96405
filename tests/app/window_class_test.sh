#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a virtual X display: its window's WM_CLASS carries the application id
# as its class, the name that the desktop entry's StartupWMClass gives docks.
# Usage: window_class_test.sh PROGRAM APPLICATION_ID
set -euo pipefail
program=$(realpath "$1")
application_id=$2
command -v Xvfb >/dev/null && command -v xprop >/dev/null && command -v xwininfo >/dev/null &&
  command -v xdpyinfo >/dev/null || { echo "Xvfb, xprop, xwininfo or xdpyinfo missing"; exit 77; }

work=$(mktemp -d)
xvfb=""
child=""
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself, so parallel runs do not collide.
source "$(dirname "$0")/../../scripts/virtual_display.sh"
start_virtual_display 1024x768x24
xvfb=$virtual_display_pid
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Any file will do: the window shows whether or not it opens.
env -C "$work" "$program" "$work/none.mdb" >"$work/log" 2>&1 &
child=$!
windows=""
for _ in $(seq 100); do
  windows=$(xwininfo -root -tree 2>/dev/null | awk '/"Varnolet"/ { print $1 }') || true
  [ -n "$windows" ] && break
  sleep 0.1
done
[ -n "$windows" ] || { echo "FAIL: no Varnolet window"; cat "$work/log"; exit 1; }
# The main window and its message box alike.
expected="WM_CLASS(STRING) = \"$(basename "$program")\", \"$application_id\""
for window in $windows; do
  class=$(xprop -id "$window" WM_CLASS)
  echo "$window $class"
  [ "$class" = "$expected" ] || { echo "FAIL: expected $expected"; exit 1; }
done
