#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds the suite into DIR.
# The folder "build" is the normal build that run.sh and test.sh share: it
# always gets the same options (tests and benchmarks on, no sanitizer), so
# neither script undoes what the other relies on. Other folders take the
# options given.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
opts=()
if [ "$dir" = build ]; then
  opts=(-DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=ON -DVELSTRA_BUILD_FUZZ=OFF
        -DVELSTRA_SANITIZE= -DVELSTRA_ONLY_LABEL=
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
