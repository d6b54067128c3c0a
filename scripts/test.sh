#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. a normal build, all tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   3. ThreadSanitizer build, the link and thread tests (label "tsan");
#   4. the libFuzzer targets, a short run each (when any exist).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== normal build"
# CI builds carry line tables only: debug info costs more build time than the
# tests gain from it.
bash scripts/build.sh build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== address and undefined-behaviour sanitizers"
bash scripts/build.sh build-asan -DVELSTRA_SANITIZE=address -DVELSTRA_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs")

echo "== thread sanitizer"
# Only the test programs marked "// ctest-labels: tsan" (and what they link) are built here.
tsan_targets=$(grep -l -E '^// ctest-labels:.*\btsan\b' $(git ls-files '*/tests/test_*.cpp' 2>/dev/null || find . -path '*/tests/test_*.cpp') \
  | xargs -n1 basename | sed 's/\.cpp$//' | sort -u)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSTRA_SANITIZE=thread -DVELSTRA_BUILD_BENCH=OFF -DVELSTRA_ONLY_LABEL=tsan \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build build-tsan -j"$jobs" --target devsim $tsan_targets
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j"$jobs" -L tsan)

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzzers"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
