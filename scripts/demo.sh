#!/usr/bin/env bash
# Runs kxgame: the app against the stand-in servers, with a fresh home. By default a Release build of
# its own (build/demo, clang-19, no sanitizer), so the roads run at their speed; --asan runs the
# sanitizer build (build/asan) instead. Builds first only when the build is missing or out of date (a
# current build starts at once), saying so on stderr, with the build's output in a file. The SDK's
# log lines go to a file (KX_DEMO_LOG, else build/demo/kxgame.log) unless --verbose. Without a
# display it starts a virtual one (Xvfb) of its own. Ctrl-C, SIGINT, SIGTERM or SIGHUP stop the run at
# once and leave nothing of it behind: kxgame removes its home, and the display ends with its files.
#
# KX_DEMO_BIN names a kxgame already built (the tests' sanitizer build): then nothing is built.
set -euo pipefail
source "$(dirname "$0")/env.sh"
export KX_BUNDLE=${KX_BUNDLE:-$root/resources}

asan=0
verbose=0
args=()
for arg in "$@"; do
  case $arg in
    --asan) asan=1 ;;
    --verbose) verbose=1 ;;
    *) args+=("$arg") ;;
  esac
done
build="$root/build/demo"
[ "$asan" = 1 ] && build="$root/build/asan"
bin=${KX_DEMO_BIN:-$build/demo/kxgame}

say() { echo "scripts/demo.sh: $*" >&2; }

bring_up_to_date() {
  [ -n "${KX_DEMO_BIN:-}" ] && return
  local log="$build/kxgame-build.log" kind="Release" watcher=""
  [ "$asan" = 1 ] && kind="sanitizer build"
  local building="building kxgame ($kind in ${build#"$root"/}; its output goes to ${log#"$root"/}) ..."
  mkdir -p "$build"
  : >"$log"
  rm -f "$log.said"
  if [ -f "$build/build.ninja" ]; then
    # Configured before: ninja alone brings kxgame up to date (and re-runs CMake if a list changed).
    # Only a build that compiles or links something is announced, once it starts to.
    (
      while kill -0 $$ 2>/dev/null; do
        if grep -qE '(Building|Linking) ' "$log"; then
          say "$building"
          : >"$log.said"
          break
        fi
        sleep 0.2
      done
    ) &
    watcher=$!
  else
    say "$building"
  fi
  local ok=1
  {
    if [ -f "$build/build.ninja" ]; then
      ninja -C "$build" -j "$(build_jobs)" kxgame
    elif [ "$asan" = 1 ]; then
      "$root/scripts/build.sh" --target kxgame
    else
      "$root/scripts/setup.sh" &&
        configure build/demo -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1 -DNDEBUG" &&
        cmake --build "$build" -j "$(build_jobs)" --target kxgame
    fi
  } >>"$log" 2>&1 || ok=0
  if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    # A build quicker than the watcher's look is still announced.
    [ ! -e "$log.said" ] && grep -qE '(Building|Linking) ' "$log" && say "$building"
    rm -f "$log.said"
  fi
  if [ "$ok" = 0 ]; then
    tail -n 40 "$log" >&2
    say "the build failed; its whole output is in $log"
    exit 2
  fi
}

# The help, and a command line or set-up the program refuses, answer at once from the program built
# before; only a run that can start waits for the build and the display. A refusal is checked again
# by a fresh build when the command line's code changed since the program was built.
demo_help() {
  cat <<'EOF'
usage: scripts/demo.sh [--asan] [--verbose] [kxgame's options below]

Builds kxgame when its build is missing or out of date and runs it, on a virtual display (Xvfb) of
its own when none is set. Options of the script:
  --asan              run the sanitizer build (build/asan: AddressSanitizer and UBSan) instead of
                      the Release build (build/demo)
  --verbose           show the SDK's log lines (kx[log]) on the console instead of writing them to
                      the log file (KX_DEMO_LOG, else build/demo/kxgame.log)
The script's exit status is kxgame's.

kxgame:
EOF
  "$bin" --help | sed -e '1,/^$/d' # its own usage lines name the program alone
}
if [ -x "$bin" ]; then
  for arg in "${args[@]}"; do
    case $arg in --help | -h) demo_help; exit 0 ;; esac
  done
  if ! refusal=$("$bin" --check "${args[@]}" 2>&1 >/dev/null); then
    if [ -n "${KX_DEMO_BIN:-}" ] ||
      [ -z "$(find "$root/demo" -newer "$bin" \( -name 'DemoOptions.*' -o -name main.cpp \) -print -quit)" ]; then
      echo "$refusal" >&2
      exit 2
    fi
    bring_up_to_date
    "$bin" --check "${args[@]}" >/dev/null
  fi
fi
bring_up_to_date
for arg in "${args[@]}"; do
  case $arg in
    --help | -h) demo_help; exit 0 ;;
    --check) exec "$bin" "${args[@]}" ;; # starts nothing: no display needed
  esac
done

if [ "$asan" = 1 ] || [ -n "${KX_DEMO_BIN:-}" ]; then
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
  # Sanitizer reports name functions and lines through the compiler's own symbolizer.
  symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
  [ -z "$symbolizer" ] && [ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
  [ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi
if [ "$verbose" = 0 ]; then
  log=${KX_DEMO_LOG:-$root/build/demo/kxgame.log}
  mkdir -p "$(dirname "$log")"
  args+=(--log "$log")
fi

# The run's processes: kxgame, and the virtual display when this script started one.
game=""
xvfb=""
display_dir=""
display=""

# Waits (at most about `tenths` tenths of a second) for the process to end, then kills it; reaps it
# and keeps its exit status in `ended_status`.
ended_status=0
end_process() {
  local pid=$1 tenths=$2
  for ((i = 0; i < tenths; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  ended_status=0
  wait "$pid" 2>/dev/null || ended_status=$?
}

end_display() {
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null || true
    end_process "$xvfb" 50
    xvfb=""
  fi
  # A display that was killed leaves its lock and socket.
  if [ -n "$display" ]; then
    rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
    display=""
  fi
  if [ -n "$display_dir" ]; then
    rm -rf "$display_dir"
    display_dir=""
  fi
}

on_signal() {
  local signal=$1 code=$2
  trap '' INT TERM HUP
  say "interrupted by SIG$signal: stopping the run"
  if [ -n "$game" ]; then
    # kxgame removes its home and the web engine's processes, then exits; its status is the run's
    # (a Ctrl-C reached it too, as every process of the terminal's group).
    kill "-$signal" "$game" 2>/dev/null || true
    end_process "$game" 150
    code=$ended_status
    game=""
  fi
  exit "$code" # the display ends on the way out
}
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP
trap end_display EXIT

# The game page runs in a web view, which needs a display: a virtual one (Xvfb) when there is none.
# It runs in a session of its own, out of the reach of a Ctrl-C to the terminal's group: killed at
# once, it would take kxgame down before kxgame cleaned up; the exit trap ends it after kxgame.
if [ -z "${DISPLAY:-}" ]; then
  display_dir=$(mktemp -d "${TMPDIR:-/tmp}/kxdemo-XXXXXX")
  # Xvfb picks a free display and writes its number once it accepts clients.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_dir/display" 2>"$display_dir/xvfb.log" &
  xvfb=$!
  for ((i = 0; i < 300; i++)); do
    [ -s "$display_dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  display=$(tr -dc 0-9 <"$display_dir/display")
  if [ -z "$display" ]; then
    cat "$display_dir/xvfb.log" >&2
    say "the virtual display (Xvfb) did not start"
    exit 2
  fi
  say "virtual display :$display (Xvfb, pid $xvfb)"
  export DISPLAY=":$display"
fi

# In the background, so that a signal to this script is handled at once rather than after the run.
"$bin" "${args[@]}" <&0 &
game=$!
status=0
wait "$game" || status=$?
game=""
exit "$status"
