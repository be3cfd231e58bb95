#!/usr/bin/env bash
# Builds everything (tests, demo and benchmarks) with clang-19, AddressSanitizer and UBSan into build/asan.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
configure build/asan -DKX_SANITIZE=address,undefined
cmake --build "$root/build/asan" -j "$jobs" "$@"
