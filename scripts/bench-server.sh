#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the server benchmark (bench/server_bench.cpp) on a PostgreSQL 15 server of its own,
# started in a temporary folder and written to disk as a real one is, over its Unix socket;
# the server is stopped at the end whatever happens. Prints figures; asserts nothing.
#
#   scripts/bench-server.sh [ROWS]    (1000000 unless given; needs a built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
state=$(mktemp -d)
trap 'bash scripts/test-postgresql.sh stop "$state"; rm -rf "$state"' EXIT
VARNOLET_PG_DURABLE=1 bash scripts/test-postgresql.sh start "$state"
socket=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$(cat "$state/socket")")
uri="postgresql://varnolet@/postgres?host=$socket&port=$(cat "$state/port")"
build/server_bench "$uri" "$rows"
echo
echo "The window alone, for its memory:"
build/server_bench "$uri" "$rows" --window-only | grep -E "memory|Boxes"
