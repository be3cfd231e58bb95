#!/usr/bin/env bash
# Builds and runs kxgame: the app against the stand-in servers, with a fresh home.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh" --target kxgame
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
# The game page runs in a web view, which needs a display: a virtual one (Xvfb) when there is none.
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
KX_BUNDLE="$root/resources" exec "${display[@]}" "$root/build/asan/demo/kxgame" "$@"
