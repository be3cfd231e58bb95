#!/usr/bin/env bash
# Writes the reference pictures that the reference-picture tests compare with
# (tests/widgets/data/reference/*.png) anew from the current drawing code. Look at the new PNGs
# before committing them: they become what every later run is held to.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh" --target widgets_tests
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
KX_WRITE_REFERENCE_PICTURES=1 "$root/build/asan/tests/widgets/widgets_tests" --gtest_filter='ReferencePictures.*'
git -C "$root" status --short tests/widgets/data/reference
