# Sourced by the scripts: the checkout's root and the compiler cache settings that let a clean clone
# in another folder reuse an earlier build.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# KX_JOBS caps the parallel jobs of builds and ctest (several checkouts building on one machine).
jobs=${KX_JOBS:-$(nproc)}
# capped <n>: n, or KX_JOBS when that is smaller (for passes that choose their own number of jobs).
capped() {
  local n=$1
  [ -n "${KX_JOBS:-}" ] && [ "$KX_JOBS" -lt "$n" ] && n=$KX_JOBS
  echo "$n"
}

# configure <build dir> <cmake options...>: every build of the scripts uses Debian's clang-19, which
# compiles the tree faster than gcc and runs the lock analysis (-Wthread-safety) as it goes.
configure() {
  local dir=$1
  shift
  # A folder set up with another compiler starts afresh: on a change of compiler CMake drops the cache
  # and with it the options given here (the sanitizers among them).
  local fresh=()
  [ -f "$root/$dir/CMakeCache.txt" ] &&
    ! grep -qx 'CMAKE_CXX_COMPILER:[A-Z]*=.*/clang++-19' "$root/$dir/CMakeCache.txt" && fresh=(--fresh)
  cmake "${fresh[@]}" -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" "$@" >/dev/null
}
