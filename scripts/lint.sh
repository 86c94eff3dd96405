#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the project's own code with clang-format and clang-tidy, and that every connection has
# a context object (after scripts/test.sh has configured the build directory, whose compile
# commands clang-tidy and clang-query read). Files of the other system (*_win.cpp) are not in
# this build's commands.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c' |
  grep -E '^(platform|contact|store|formats|contact_file|contact_server|access|sync|window|browse|edit|exit|hints|app|tools|bench|tests|fuzz|packaging/windows/iconv)/')
clang-format --dry-run -Werror "${sources[@]}"
mapfile -t units < <(printf '%s
' "${sources[@]}" | grep -E '^(platform|contact|store|formats|contact_file|contact_server|access|sync|window|browse|edit|exit|hints|app|tools|fuzz)/.*\.cpp$' |
  grep -v '_win\.cpp$')
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet \
  --extra-arg=-Wno-unknown-warning-option 2>/dev/null

# A connection without a context object outlives what its handler uses. Qt 6.4 ignores
# QT_NO_CONTEXTLESS_CONNECT (6.7 is the first to honour it), so the three-argument connect is
# looked for in the syntax tree of every unit, the tests' too; tests/layers/contextless_connect.cpp
# holds one, which must be found, so that the check is known to work.
matcher='match callExpr(callee(functionDecl(hasName("::QObject::connect"), parameterCountIs(3))), unless(isExpansionInSystemHeader()))'
contextless() {
  xargs -P "$(nproc)" -n 8 clang-query -p build -c "$matcher" 2>/dev/null |
    grep -E '^[^ ]+:[0-9]+:[0-9]+: note: "root" binds here' || true
}
if [ -z "$(echo tests/layers/contextless_connect.cpp | contextless)" ]; then
  echo "lint: the check for connections without a context found none in its sample" >&2
  exit 1
fi
mapfile -t tested < <(printf '%s\n' "${sources[@]}" | grep -E '^tests/.*\.cpp$' |
  grep -v -e '_win\.cpp$' -e '^tests/layers/' -e '^tests/windows/')
found=$(printf '%s\n' "${units[@]}" "${tested[@]}" | contextless)
if [ -n "$found" ]; then
  echo "lint: connections without a context object (give each one the object it serves):" >&2
  echo "$found" >&2
  exit 1
fi
echo "lint: clean"
