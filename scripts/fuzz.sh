#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the readers: builds the targets of fuzz/ with clang (-fsanitize=fuzzer,address,
# undefined) in build-fuzz/ and runs each for SECONDS, starting from its seeds in
# fuzz/corpus/<target>/. Every crash, hang or memory blow-up found is copied into
# fuzz/regressions/<target>/, which the tests <target>_regressions/<file> replay.
#
#   scripts/fuzz.sh SECONDS            every target, one after the other
#   scripts/fuzz.sh TARGET SECONDS     one target (mdb_fuzz, or just mdb)
#
# FUZZ_JOBS (default 4) sets how many processes fuzz at once, FUZZ_RSS_MB (default 3072) the
# memory each may use before its input counts as a blow-up. The run goes on after a finding,
# so that one fault does not end the search. mdb_fuzz reads in this process by default, so
# that libmdb's own faults are searched with coverage (VARNOLET_FUZZ_IN_PROCESS=0 fuzzes the
# guarded reader instead).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/fuzz.sh [TARGET|all] SECONDS" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
target=all
[ $# -eq 2 ] && { target=$1; shift; }
seconds=$1
[[ $seconds =~ ^[0-9]+$ ]] || usage

bash scripts/install-deps.sh
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNOLET_FUZZ=ON >/dev/null

targets=()
for source in fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  if [ "$target" = all ] || [ "$target" = "$name" ] || [ "${target}_fuzz" = "$name" ]; then
    targets+=("$name")
  fi
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no target '$target' in fuzz/" >&2; exit 2; }
cmake --build "$build" -j 8 --target "${targets[@]}"

# Leaks are not what this search is for; libmdb keeps some on its error paths.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export VARNOLET_FUZZ_IN_PROCESS=${VARNOLET_FUZZ_IN_PROCESS:-1}

for name in "${targets[@]}"; do
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  regressions="fuzz/regressions/$name"
  mkdir -p "$work" "$artifacts" "$regressions"
  echo "== $name: ${seconds}s, ${FUZZ_JOBS:-4} jobs" >&2
  "$build/$name" -max_total_time="$seconds" -fork="${FUZZ_JOBS:-4}" \
    -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -timeout=20 -rss_limit_mb="${FUZZ_RSS_MB:-3072}" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" 2>"$build/$name.log" || true
  tail -n 5 "$build/$name.log" >&2
  found=0
  for artifact in "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-* \
    "$artifacts"/slow-unit-*; do
    [ -e "$artifact" ] || continue
    if [ ! -e "$regressions/$(basename "$artifact")" ]; then
      cp "$artifact" "$regressions/"
      found=$((found + 1))
    fi
  done
  echo "== $name: $found new finding(s) kept in $regressions" >&2
done
