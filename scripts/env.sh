# Sourced by the scripts: the checkout's root and the compiler cache settings that let a clean clone
# in another folder reuse an earlier build.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
# busy_cores_percent: how busy other programs keep the cores this process may run on, in percent of
# their time over half a second (from the kernel's per-core counts in /proc/stat).
busy_cores_percent() {
  local allowed
  allowed=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
  local before
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 0.5
  { echo "$before"; grep '^cpu[0-9]' /proc/stat; } | awk -v allowed="$allowed" '
    BEGIN {
      n = split(allowed, ranges, ",")
      for (i = 1; i <= n; ++i) {
        m = split(ranges[i], ends, "-")
        for (c = ends[1]; c <= ends[m]; ++c) mine["cpu" c] = 1
      }
    }
    $1 in mine {
      total = 0
      for (f = 2; f <= NF; ++f) total += $f
      idle = $5 + $6
      if ($1 in seen) { all += total - seen[$1]; free += idle - seenIdle[$1] } else { seen[$1] = total; seenIdle[$1] = idle }
    }
    END { print (all > 0 ? int(100 * (all - free) / all) : 0) }'
}
# KX_SHARE: 2 on a machine whose cores other programs already keep busy, else 1; builds and passes
# run that many times their jobs. The kernel shares a busy machine's cores out by runnable threads, so
# a run with a job a core gets a third of them beside twice the cores in busy loops, and half with two
# a core. decide_share decides it (the test run does, once, before it starts anything of its own; the
# scripts it calls inherit it); without it, 1.
decide_share() {
  KX_SHARE=1
  [ "$(busy_cores_percent)" -ge 90 ] && KX_SHARE=2
  export KX_SHARE
  set_jobs
}
# jobs: the parallel jobs of builds and ctest, KX_SHARE a core; KX_JOBS caps them (several checkouts
# building on one machine).
set_jobs() {
  jobs=${KX_JOBS:-$(($(nproc) * ${KX_SHARE:-1}))}
}
set_jobs
# capped <n>: n times KX_SHARE, or KX_JOBS when that is smaller (for passes that choose their own
# number of jobs).
capped() {
  local n=$(($1 * ${KX_SHARE:-1}))
  [ -n "${KX_JOBS:-}" ] && [ "$KX_JOBS" -lt "$n" ] && n=$KX_JOBS
  echo "$n"
}
# build_jobs: the jobs of one of the two builds that may run at once: no more than half the memory
# available allows at 1 GiB a compiler (a sanitizer build's largest files take about that).
build_jobs() {
  local gib
  gib=$(awk '/^MemAvailable/ { print int($2 / 1048576) }' /proc/meminfo)
  local most=$((gib / 2 > 1 ? gib / 2 : 1))
  echo $((jobs < most ? jobs : most))
}
# The compilers' and the linker's heap in transparent huge pages (glibc's tunable; the system's
# setting has them only where asked for): on the virtual machines this runs on, a page fault costs a
# page-table update by the hypervisor, and a compiler takes a quarter of a million of them per file;
# with huge pages a build takes about a fifth less time. For builds only: the tests' processes keep
# the system's default.
build_tunables="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"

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
