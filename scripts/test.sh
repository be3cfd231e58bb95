#!/usr/bin/env bash
# Installs what is missing and runs the suites in four passes, cheapest first, so that a failure shows
# as early as it can; the first pass that fails ends the run:
#  1. build/asan, everything compiled with clang-19 under AddressSanitizer and UBSan, which also runs
#     clang's lock analysis (-Wthread-safety, an error) over every library: every test but the web
#     views' and the heavy ones, in parallel;
#  2. the web-view suites of the same build, a few at a time;
#  3. build/tsan, only the suites labelled "concurrency" under ThreadSanitizer;
#  4. the tests labelled "heavy" (kill loops, many processes, whole demo runs), a few at a time.
# The ThreadSanitizer build goes on beside the sanitizer build and the first two passes, which leave
# cores idle while engines and servers wait, and on a shared machine take only a share of it; pass 3
# waits for it. A suite that stands alone (kx_test's WHOLE; today every suite) runs whole and shuffled,
# in shards of one process each (label "whole"); one without WHOLE would run a process per test. Under
# Xvfb when there is no display. Each pass says how long it took. On a machine other programs keep
# busy every pass runs twice its jobs (env.sh's KX_SHARE); KX_JOBS caps every pass's jobs.
set -euo pipefail
source "$(dirname "$0")/env.sh"
decide_share

started=$SECONDS
# timed <what> <command...>: runs the command and says how long it took, also when it fails.
timed() {
  local what=$1 begin=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "test: $what took $((SECONDS - begin)) s (run so far: $((SECONDS - started)) s)" >&2
  return $status
}

"$root/scripts/setup.sh"
[ "$KX_SHARE" -gt 1 ] &&
  echo "test: other programs keep the $(nproc) cores busy: every pass runs $KX_SHARE times its jobs" >&2
# The ThreadSanitizer build of the concurrency suites and what they link (the lock analysis runs in the
# sanitizer build), in the background; its output is shown when it fails.
tsan_log=$(mktemp "${TMPDIR:-/tmp}/kx-tsan-build.XXXXXX")
tsan_build() {
  configure build/tsan -DKX_SANITIZE=thread -DKX_PLATFORM_ONLY=OFF -DKX_BENCHMARKS=OFF
  GLIBC_TUNABLES=$build_tunables cmake --build "$root/build/tsan" -j "$(build_jobs)" --target concurrency_tests
}
# In a process group of its own (job control), so that a run that ends early takes the whole build
# (cmake, ninja and the compilers) with it.
set -m
tsan_build >"$tsan_log" 2>&1 &
set +m
tsan_builder=$!
stop_tsan_build() {
  [ -n "$tsan_builder" ] && kill -- "-$tsan_builder" 2>/dev/null && wait "$tsan_builder" 2>/dev/null
  rm -f "$tsan_log"
}
trap stop_tsan_build EXIT

timed "the sanitizer build" "$root/scripts/build.sh"
# The sanitizers name functions and lines in their reports through LLVM's symbolizer (package llvm-19).
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
# A freed block stays poisoned until 32 MB more were freed after it, not 256, and the allocator keeps
# the memory it had instead of handing it back every few seconds: on the virtual machines this runs on
# every page the process touches anew costs a page-table update by the hypervisor, and with the
# defaults the tests spent a third of their time in the kernel, and a quarter more beside each other.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The web views need a display: without one, the tests get a virtual one (Xvfb), so nothing shows.
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
asan_ctest=("${display[@]}" ctest --test-dir "$root/build/asan" --output-on-failure)

timed "pass 1 (all but the web views and the heavy tests)" \
  "${asan_ctest[@]}" -j "$jobs" --timeout 300 -LE 'split|webview|heavy'
# The suites that drive the browser engine (label "webview") run apart, a few engines at a time: each
# test starts its own engine processes, which would crowd the other suites.
timed "pass 2 (the web views)" "${asan_ctest[@]}" -j "$(capped 4)" --timeout 300 -L webview -LE 'split|heavy'

tsan_pass() {
  local status=0
  wait "$tsan_builder" || status=$?
  tsan_builder=
  if [ $status -ne 0 ]; then
    cat "$tsan_log" >&2
    echo "test: the ThreadSanitizer build failed" >&2
    return $status
  fi
  # The web-view suites (label "webview") stay out of this pass: WebKitGTK, GTK and GLib are not built
  # with ThreadSanitizer, so it cannot see their synchronisation and would report races that are not.
  # Neither do the heavy tests run again: they check what survives killed processes, not threads.
  echo "test: ThreadSanitizer pass without the web-view suites (their GUI libraries are not instrumented)" >&2
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp${ASAN_SYMBOLIZER_PATH:+:external_symbolizer_path=$ASAN_SYMBOLIZER_PATH}} \
    ctest --test-dir "$root/build/tsan" -j "$jobs" -L concurrency -LE 'split|webview|heavy' --output-on-failure \
    --timeout 300 --no-tests=ignore
}
timed "pass 3 (ThreadSanitizer; what its build had left)" tsan_pass

# The heavy tests (label "heavy", kx_test's HEAVY list) run last, as they take longest: one for every
# two cores, two at least and four at most (times KX_SHARE). Most of their time is waiting on the
# limits they test (idle limits, deadlines, paced servers), so even two cores run two at once; the
# longest whole demo run, which two cores cannot carry beside another without starving the app's own
# request deadlines (the aggregator's is 6 s), runs alone (kx_test's SERIAL). A whole demo run under
# the sanitizers takes about 5 minutes on two cores, so ctest's limit is well past the tests' own
# deadlines, which name what did not end.
heavy_jobs=$(($(nproc) / 2))
((heavy_jobs < 2)) && heavy_jobs=2
((heavy_jobs > 4)) && heavy_jobs=4
heavy_jobs=$(capped "$heavy_jobs")
timed "pass 4 (the heavy tests)" "${asan_ctest[@]}" -j "$heavy_jobs" --timeout 1800 -L heavy
