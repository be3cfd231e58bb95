#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: refreshes the package index only when something is missing, and is quiet otherwise.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libplist-dev libexpat1-dev
  libmbedtls-dev zlib1g-dev libsqlite3-dev libicu-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libgdk-pixbuf-2.0-dev libcairo2-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang-19 libclang-rt-19-dev lld lld-19 llvm-19
  libwebkit2gtk-4.1-dev xvfb xauth
  libpango1.0-dev libopenjp2-7-dev
  libpsl-dev publicsuffix fonts-noto-cjk fonts-noto-cjk-extra
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package manager's lock: wait for it rather than fail at once.
apt=(apt-get -o DPkg::Lock::Timeout=600)
$sudo "${apt[@]}" update -qq
$sudo "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
