#!/usr/bin/env bash
# build.sh [DIR [-DNAME=VALUE|-UNAME ...] [-- TARGET ...]]: configures and
# builds the suite into DIR, a folder of the checkout by default "build"
# (only the targets given after "--", when any), with the cache settings
# given. Any other option gets the usage, and nothing is built.
# The folder "build" is the normal build that run.sh and test.sh share: it
# always gets the same options (tests and benchmarks on, no sanitizer), so
# neither script undoes what the other relies on; run.sh builds only the
# target "suite" there, test.sh everything. Other folders take the options
# given. Every compile goes through the compiler cache when ccache is
# installed (cmake/Velstra.cmake). VELSTRA_JOBS sets the number of parallel
# jobs (default: one per core).
# Every folder compiles with clang unless CXX names another compiler: on two
# cores clang builds the suite in about 0.62 of GCC's time (a clean build of
# one test program and its libraries, 72 s against 115 s, median of two), and
# the sanitizer builds use it anyway.
set -euo pipefail
usage() {
  echo "usage: bash scripts/build.sh [DIR [-DNAME=VALUE|-UNAME ...] [-- TARGET ...]]"
  echo "  (a folder whose name begins with \"-\" is given as ./-NAME)"
}
case ${1-} in
  -h|--help) [ $# = 1 ] || { usage >&2; exit 2; }; usage; exit 0 ;;
  -*) printf 'build.sh: unknown option "%s"\n' "$1" >&2; usage >&2; exit 2 ;;
esac
dir=${1:-build}; shift || true
opts=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --) shift; targets=("$@"); break ;;
    -D?*|-U?*) opts+=("$1"); shift ;;
    *) printf 'build.sh: unknown option "%s"\n' "$1" >&2; usage >&2; exit 2 ;;
  esac
done
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
if [ "$dir" = build ]; then
  opts=(-DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=ON -DVELSTRA_BUILD_FUZZ=OFF
        -DVELSTRA_SANITIZE= -DVELSTRA_ONLY_LABEL=
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
fi
cxx=${CXX:-clang++}
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$dir" -j"${VELSTRA_JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build "$dir" -j"${VELSTRA_JOBS:-$(nproc)}"
fi
