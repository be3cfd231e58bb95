#!/usr/bin/env bash
# Runs kxgame: the app against the stand-in servers, with a fresh home. Builds it first only when the
# build is missing or out of date (a current build starts at once).
set -euo pipefail
source "$(dirname "$0")/env.sh"
build="$root/build/asan"
bin="$build/demo/kxgame"
export KX_BUNDLE=${KX_BUNDLE:-$root/resources}

bring_up_to_date() {
  if [ -f "$build/build.ninja" ]; then
    # Configured before: ninja alone brings kxgame up to date (and re-runs CMake if a list changed).
    ninja -C "$build" -j "$jobs" kxgame >"$build/kxgame-build.log" 2>&1 || {
      cat "$build/kxgame-build.log" >&2
      exit 2
    }
  else
    "$root/scripts/build.sh" --target kxgame
  fi
}

# The help, and a command line or set-up the program refuses, answer at once from the program built
# before; only a run that can start waits for the build and the display. A refusal is checked again
# by a fresh build when the command line's code changed since the program was built.
if [ -x "$bin" ]; then
  for arg in "$@"; do
    case $arg in --help | -h) exec "$bin" --help ;; esac
  done
  if ! refusal=$("$bin" --check "$@" 2>&1 >/dev/null); then
    if [ -z "$(find "$root/demo" -newer "$bin" \( -name 'DemoOptions.*' -o -name main.cpp \) -print -quit)" ]; then
      echo "$refusal" >&2
      exit 2
    fi
    bring_up_to_date
    "$bin" --check "$@" >/dev/null
  fi
fi
bring_up_to_date

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
# Sanitizer reports name functions and lines through the compiler's own symbolizer.
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
[ -z "$symbolizer" ] && [ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
# The game page runs in a web view, which needs a display: a virtual one (Xvfb) when there is none.
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
exec "${display[@]}" "$bin" "$@"
