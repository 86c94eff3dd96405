#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds Varnolet and its tests for Windows (scripts/build-windows.sh --tests) and runs
# them under Wine on a virtual X display of its own: every test program through CTest, then
# the portable zip and the installer (tests/windows/packages_test.sh), which also saves a
# screenshot of the window under Wine, then both programs on a list on the PostgreSQL test
# server (tests/windows/server_test.sh). Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=build-windows
seconds() { date +%s; }
started=$(seconds)

mapfile -t packages < <(bash scripts/build-windows.sh --tests)
built=$(seconds)
echo "Windows build: $((built - started)) s" >&2

source scripts/virtual_display.sh
start_virtual_display 1280x1024x24
xvfb=$virtual_display_pid
export WINEPREFIX="$repo/$build/wine-prefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export WINEDEBUG=-all
# No debugger for a program that crashes: it would wait for one, and the test for it, until
# CTest gives up five minutes later.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

# One Wine prefix for the whole run, made before anything runs in parallel in it, and one
# Wine server kept alive meanwhile, so that each test program starts quickly.
mkdir -p "$WINEPREFIX"
# (A server already running in this prefix is kept.)
wineserver --persistent 2>/dev/null || true
# Booting starts Wine's background services here, with their output going nowhere: started
# by a test program instead, they would hold its output pipe open and CTest would wait on it.
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  echo "Made the Wine prefix in $(($(seconds) - built)) s" >&2
else
  wineboot >/dev/null 2>&1
fi
ctest_started=$(seconds)
status=0
# Under load a Wine process now and then fails to start at all (it ends in a few
# milliseconds with no output); such a test gets one more run. A failing test fails twice.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2 ||
  status=$?
tested=$(seconds)
echo "Windows tests under Wine: $((tested - ctest_started)) s" >&2

bash tests/windows/packages_test.sh "${packages[@]}" "$repo/$build/varnolet-wine-screenshot.png" \
  "$repo/$build/tests/message_box_text.exe" ||
  status=1
packaged=$(seconds)
echo "Windows packages under Wine: $((packaged - tested)) s" >&2

# Both programs on a list on the PostgreSQL test server, reached on 127.0.0.1.
bash tests/windows/server_test.sh "$repo/$build/stage/Varnolet" || status=1
echo "Windows programs on a server under Wine: $(($(seconds) - packaged)) s" >&2
echo "Windows build and tests: $(($(seconds) - started)) s" >&2
exit "$status"
