#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. a normal build, all tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   3. ThreadSanitizer build, the link and thread tests (label "tsan");
#   4. the libFuzzer targets, a short run each (when any exist).
# The next build compiles while the previous tests run: the tests spend most
# of their time waiting on sockets and timers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
tjobs=$((jobs * 2))

# Test builds carry no or little debug information: it costs more build time
# than the tests gain from it.
build_asan() {
  bash scripts/build.sh build-asan -DVELSTRA_SANITIZE=address -DVELSTRA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
}
build_tsan() {
  # Only the test programs marked "// ctest-labels: tsan" (and what they link).
  local targets
  targets=$(grep -l -E '^// ctest-labels:.*\btsan\b' $(git ls-files '*/tests/test_*.cpp' 2>/dev/null || find . -path '*/tests/test_*.cpp') \
    | xargs -n1 basename | sed 's/\.cpp$//' | sort -u)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSTRA_SANITIZE=thread \
    -DVELSTRA_BUILD_BENCH=OFF -DVELSTRA_ONLY_LABEL=tsan -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  cmake --build build-tsan -j"$jobs" --target devsim $targets
}

echo "== normal build"
bash scripts/build.sh build -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
build_asan > build-asan.log 2>&1 &
asan_build=$!
(cd build && ctest --output-on-failure -j"$tjobs")

echo "== address and undefined-behaviour sanitizers"
wait $asan_build || { cat build-asan.log; exit 1; }
build_tsan > build-tsan.log 2>&1 &
tsan_build=$!
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$tjobs")

echo "== thread sanitizer"
wait $tsan_build || { cat build-tsan.log; exit 1; }
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j"$tjobs" -L tsan)

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzzers"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
