#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Varnolet with its tests and runs every test headless.
# With --sanitize the build uses AddressSanitizer and UndefinedBehaviorSanitizer; with
# --user-location it is the build for distributions (the contacts in the XDG data directory,
# another application id and contact address), whose own paths only such a build runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build
options=()
case "${1:-}" in
  --sanitize)
    build=build-asan
    options+=(-DVARNOLET_SANITIZE=ON -DVARNOLET_BUILD_BENCH=OFF)
    # Qt and fontconfig keep caches until exit, which LeakSanitizer would report.
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --user-location)
    build=build-user
    options+=(-DVARNOLET_DATABASE_LOCATION=user -DVARNOLET_BUILD_BENCH=OFF
              -DVARNOLET_APP_ID=org.example.VarnoletTest
              -DVARNOLET_CONTACT_WEB=https://contacts.example.net/varnolet)
    ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize | --user-location]" >&2; exit 2 ;;
esac
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
