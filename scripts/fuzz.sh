#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang-19 (AddressSanitizer and UBSan) in build/fuzz
# and runs each for SECONDS (default 60) over a working copy of its seed corpus fuzz/corpus/<name>/.
# FUZZ_PARALLEL targets run at once (default 2). Exits non-zero when a target finds a crash, a leak
# or a time-out; the input is kept in build/fuzz/findings/<name>/. Not run by scripts/test.sh.
set -euo pipefail
source "$(dirname "$0")/env.sh"
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-2}
build="$root/build/fuzz"

# Optimised a little (-O1, as libFuzzer is meant to run): unoptimised, a decoder's byte loops run so
# slowly that an input within the pixel budget trips the time-out on a busy machine. Even so, a picture
# at the budget (64 megapixels) takes seconds under the sanitizers, and several times that on a busy
# machine: the time-out (FUZZ_TIMEOUT, 60 s) leaves room for it.
configure build/fuzz -DKX_FUZZ=ON -DKX_SANITIZE=address,undefined \
  -DBUILD_TESTING=OFF -DKX_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1"
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$jobs}" --target kx_fuzzers

mapfile -t names < <(sed -n 's/^kx_fuzz(\([a-z0-9_]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt")
run_one() {
  local name=$1 seconds=$2 root=$3 build=$4
  local work="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$work" "$findings" "$root/fuzz/corpus/$name"
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)} \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2560 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$root/fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$name.log" |
      grep -o '[0-9]*$') inputs in ${seconds}s, no finding"
  else
    echo "fuzz: $name: FINDING, see $build/fuzz-$name.log and $findings/" >&2
    return 1
  fi
}
export -f run_one
printf '%s\n' "${names[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$build"
