#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Release and prints the benchmark table: Varnolet beside the bare SQLite floor at
# 1k to 1M contacts. The window is measured offscreen; start-up from outside on a virtual X
# display of our own. Extra arguments go to the benchmark (e.g. --sizes=1000,10000).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNOLET_BUILD_TESTS=OFF \
  -DVARNOLET_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target varnolet_bench varnolet varnolet-db bare_varnolet

number=99
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$number"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$build/varnolet_bench" "$@"
