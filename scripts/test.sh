#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Varnolet with its tests and runs every test headless.
# With --sanitize the build uses AddressSanitizer and UndefinedBehaviorSanitizer; with
# --user-location it is the build for distributions (the contacts in the XDG data directory,
# another application id and contact address), whose own paths only such a build runs.
# Every variant treats compiler warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The build variants are the presets of CMakePresets.json.
preset=release
case "${1:-}" in
  --sanitize) preset=asan ;;
  --user-location) preset=user-location ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize | --user-location]" >&2; exit 2 ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
