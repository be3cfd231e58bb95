#!/usr/bin/env bash
# Builds and runs kxgame: the app against the stand-in servers, with a fresh home.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh" --target kxgame
KX_BUNDLE="$root/resources" exec "$root/build/asan/demo/kxgame" "$@"
