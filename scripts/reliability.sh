#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The full reliability campaign: builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs reliability_campaign with large figures (kill -9 rounds, two writers, bad files,
# a million random record-set operations). Extra arguments go to the campaign, e.g.
# --rounds 100 for a shorter run. Ends non-zero when a fault is found.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build-asan
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOLET_SANITIZE=ON \
  -DVARNOLET_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target reliability_campaign store_tests
exec "$build/tests/reliability_campaign" --rounds 400 --writer-ops 1000 --random-ops 1000000 \
  --jet-fixtures "$(pwd)/tests/tools/fixtures/jet" "$@"
