#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan and runs every test in parallel;
# then builds the suites labelled "concurrency" with ThreadSanitizer (and clang's lock analysis over every
# library) and runs them. Under Xvfb when there is no display.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The web views need a display: without one, the tests get a virtual one (Xvfb), so nothing shows.
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${display[@]}" ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --timeout 300 -LE webview
# The suites that drive the browser engine (label "webview") run apart, a few engines at a time: each
# test starts its own engine processes, which would crowd the other suites.
"${display[@]}" ctest --test-dir "$root/build/asan" -j 4 --output-on-failure --timeout 300 -L webview

# Compiled with clang-19, so that this build also runs clang's lock analysis (-Wthread-safety, an error)
# over every library of the system, not only those under the concurrency suites.
configure build/tsan -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DKX_SANITIZE=thread \
  -DKX_PLATFORM_ONLY=OFF -DKX_BENCHMARKS=OFF
cmake --build "$root/build/tsan" -j "$jobs" --target concurrency_tests kx_libraries
# The web-view suites (label "webview") stay out of this pass: WebKitGTK, GTK and GLib are not built
# with ThreadSanitizer, so it cannot see their synchronisation and would report races that are not.
echo "test: ThreadSanitizer pass without the web-view suites (their GUI libraries are not instrumented)" >&2
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  ctest --test-dir "$root/build/tsan" -j "$jobs" -L concurrency -LE webview --output-on-failure --timeout 300 \
  --no-tests=ignore
