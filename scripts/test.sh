#!/usr/bin/env bash
# Installs what is missing and runs the suites in four passes:
#  1. build/asan, everything compiled with clang-19 under AddressSanitizer and UBSan, which also runs
#     clang's lock analysis (-Wthread-safety, an error) over every library: every test but the web
#     views' and the heavy ones, in parallel;
#  2. the web-view suites of the same build, a few at a time;
#  3. the tests labelled "heavy" (kill loops, many processes, long loads), two at a time;
#  4. build/tsan, only the suites labelled "concurrency" under ThreadSanitizer.
# A suite that stands alone (kx_test's WHOLE; today every suite) runs whole and shuffled, in shards of
# one process each (label "whole"); one without WHOLE would run a process per test. Under Xvfb when
# there is no display.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh"
# The sanitizers name functions and lines in their reports through LLVM's symbolizer (package llvm-19).
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The web views need a display: without one, the tests get a virtual one (Xvfb), so nothing shows.
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${display[@]}" ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --timeout 300 -LE 'split|webview|heavy'
# The suites that drive the browser engine (label "webview") run apart, a few engines at a time: each
# test starts its own engine processes, which would crowd the other suites.
"${display[@]}" ctest --test-dir "$root/build/asan" -j 4 --output-on-failure --timeout 300 -L webview -LE 'split|heavy'
# The heavy tests (label "heavy", kx_test's HEAVY list) run last, two at a time: each keeps a core
# busy for a minute or more, and beside 8 others on a small machine they would run into their time-out.
"${display[@]}" ctest --test-dir "$root/build/asan" -j 2 --output-on-failure --timeout 300 -L heavy

# Only the concurrency suites and what they link: the lock analysis already ran in the first build.
configure build/tsan -DKX_SANITIZE=thread -DKX_PLATFORM_ONLY=OFF -DKX_BENCHMARKS=OFF
cmake --build "$root/build/tsan" -j "$jobs" --target concurrency_tests
# The web-view suites (label "webview") stay out of this pass: WebKitGTK, GTK and GLib are not built
# with ThreadSanitizer, so it cannot see their synchronisation and would report races that are not.
# Neither do the heavy tests run again: they check what survives killed processes, not threads.
echo "test: ThreadSanitizer pass without the web-view suites (their GUI libraries are not instrumented)" >&2
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp${ASAN_SYMBOLIZER_PATH:+:external_symbolizer_path=$ASAN_SYMBOLIZER_PATH}} \
  ctest --test-dir "$root/build/tsan" -j "$jobs" -L concurrency -LE 'split|webview|heavy' --output-on-failure --timeout 300 \
  --no-tests=ignore
