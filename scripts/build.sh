#!/usr/bin/env bash
# Builds everything (tests, demo and benchmarks) with clang-19, AddressSanitizer and UBSan into build/asan.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$root/scripts/setup.sh"
# A full disk makes the compiler, the archiver and the linker fail part-way, often without a word of
# their own (the linker writes through a mapping and dies of SIGBUS): say so before it happens.
free_gb=$(df --output=avail -BG "$root" | tail -1 | tr -dc 0-9)
if [ "${free_gb:-0}" -lt 8 ]; then
  echo "build: only ${free_gb} GB free under $root; a full build with the test run needs about 8 GB" >&2
fi
configure build/asan -DKX_SANITIZE=address,undefined
GLIBC_TUNABLES=$build_tunables cmake --build "$root/build/asan" -j "$(build_jobs)" "$@"
