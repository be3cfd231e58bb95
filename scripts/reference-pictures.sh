#!/usr/bin/env bash
# Writes the reference pictures that the reference-picture tests compare with (each suite's
# data/reference/*.png) anew from the current drawing code. Look at the new PNGs before committing
# them: they become what every later run is held to.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/build.sh" --target widgets_tests channel_screens_tests channel_pay_screens_tests paysdk_h5_tests \
  usercenter_tests
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export KX_BUNDLE="$root/resources" KX_WRITE_REFERENCE_PICTURES=1
display=()
[ -z "${DISPLAY:-}" ] && display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"$root/build/asan/tests/widgets/widgets_tests" --gtest_filter='ReferencePictures.*'
"$root/build/asan/tests/channel/screens/channel_screens_tests" --gtest_filter='LoginWindowPicture.*:PlayTimeNoticePicture.*:FloatingButtonPicture.*'
"${display[@]}" "$root/build/asan/tests/channel/screens/pay/channel_pay_screens_tests" \
  --gtest_filter='CashierPicture.*'
"${display[@]}" "$root/build/asan/tests/paysdk/h5/paysdk_h5_tests" --gtest_filter='CashierPicture.*'
"${display[@]}" "$root/build/asan/tests/usercenter/usercenter_tests" --gtest_filter='UserCentrePicture.*'
git -C "$root" status --short -- '*/data/reference'
