#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan and runs every test in parallel;
# then builds the suites labelled "concurrency" with ThreadSanitizer and runs them.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --timeout 300

configure build/tsan -DKX_SANITIZE=thread -DKX_PLATFORM_ONLY=OFF -DKX_BENCHMARKS=OFF
cmake --build "$root/build/tsan" -j "$jobs" --target concurrency_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir "$root/build/tsan" -j "$jobs" -L concurrency --output-on-failure --timeout 300 \
  --no-tests=ignore
