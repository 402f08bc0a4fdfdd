#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs every test there. Each instrumented process (a test, the simulated
# board, the console program, the terminal itself) writes what it finds to a report file
# of its own; any report fails the run, also one from a child process whose exit status
# no test looks at. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# clang: its runtime writes the undefined-behaviour reports to the report files too (with
# gcc's, only the address sanitizer's go there when both are linked in).
cmake -S . -B build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"

reports=$(mktemp -d "${TMPDIR:-/tmp}/korvex-sanitizer.XXXXXX")
trap 'rm -rf "$reports"' EXIT
chmod 1777 "$reports" # the permission tests run the terminal as another user
log="log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:$log"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:$log"

status=0
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" "$@" || status=$?
shopt -s nullglob
found=("$reports"/report*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "==== sanitizer report ${f##*/}"
    cat "$f"
  done
  echo "sanitize.sh: ${#found[@]} sanitizer report(s), see above" >&2
  status=1
fi
exit "$status"
