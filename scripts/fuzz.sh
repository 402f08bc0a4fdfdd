#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs them all at once, each for
# SECONDS (default 30), starting from its seeds in tests/fuzz/corpus/NAME/. New inputs
# go to build-fuzz/corpus/NAME/; an input that crashes a target, trips a sanitizer or
# breaks an invariant is kept as build-fuzz/findings/NAME/crash-* and fails the run.
# Usage: scripts/fuzz.sh [SECONDS [NAME...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
[ $# -gt 0 ] && shift
scripts/deps.sh
cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/fuzz_*.cpp; do n=${f##*/fuzz_}; names+=("${n%.cpp}"); done
fi
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
declare -A pids
for n in "${names[@]}"; do
  mkdir -p "build-fuzz/corpus/$n" "build-fuzz/findings/$n"
  # A hang (10 s on one input) is a finding too.
  # Absolute paths: a target may change its current folder.
  build-fuzz/fuzz_"$n" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$PWD/build-fuzz/findings/$n/" "$PWD/build-fuzz/corpus/$n" "$PWD/tests/fuzz/corpus/$n" \
    >"build-fuzz/findings/$n.log" 2>&1 &
  pids[$n]=$!
done
failed=()
for n in "${names[@]}"; do
  if wait "${pids[$n]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/findings/$n.log" | grep -o '[0-9]*$' || true)
    echo "fuzz_$n: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    failed+=("$n")
    echo "==== fuzz_$n found something (build-fuzz/findings/$n.log):"
    tail -n 60 "build-fuzz/findings/$n.log"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz.sh: findings in: ${failed[*]}" >&2; exit 1; }
