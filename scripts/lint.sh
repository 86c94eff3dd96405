#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the project's own code with clang-format and clang-tidy (after scripts/test.sh has
# configured the build directory, whose compile commands clang-tidy reads).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' |
  grep -E '^(platform|contact|store|formats|contact_file|contact_server|access|sync|window|browse|edit|exit|hints|app|tools|bench|tests|fuzz|packaging/windows/iconv)/')
clang-format --dry-run -Werror "${sources[@]}"
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '^(platform|contact|store|formats|contact_file|contact_server|access|sync|window|browse|edit|exit|hints|app|tools|fuzz)/.*\.cpp$')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>/dev/null
echo "lint: clean"
