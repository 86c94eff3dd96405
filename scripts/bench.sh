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

source scripts/virtual_display.sh
start_virtual_display 1024x768x24
trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT

"$build/varnolet_bench" "$@"
