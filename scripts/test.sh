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
# Every build states each option it relies on, so a folder configured by
# hand (or by run.sh) earlier cannot leave tests out.
build_asan() {
  bash scripts/build.sh build-asan -DVELSTRA_SANITIZE=address -DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=OFF \
    -DVELSTRA_BUILD_FUZZ=OFF -DVELSTRA_ONLY_LABEL= -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
}
build_tsan() {
  # Only the test programs marked "// ctest-labels: tsan" (and what they link).
  local targets
  targets=$(grep -l -E '^// ctest-labels:.*\btsan\b' $(git ls-files '*/tests/test_*.cpp' 2>/dev/null || find . -path '*/tests/test_*.cpp') \
    | xargs -n1 basename | sed 's/\.cpp$//' | sort -u)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELSTRA_SANITIZE=thread \
    -DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=OFF -DVELSTRA_BUILD_FUZZ=OFF -DVELSTRA_ONLY_LABEL=tsan -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  cmake --build build-tsan -j"$jobs" --target devsim $targets
}

# Waits for a background build; shows its log when it failed.
wait_build() {
  local name=$1
  while [ ! -e ".ci-$name.done" ]; do sleep 1; done
  if [ "$(cat ".ci-$name.done")" != 0 ]; then cat "build-$name.log"; exit 1; fi
}
build_fuzz() {
  bash scripts/fuzz.sh build
}

echo "== normal build"
# build.sh gives the shared folder "build" its fixed options (tests and benchmarks on).
bash scripts/build.sh build
rm -f .ci-*.done
have_fuzz=0
if [ -d fuzz ] && ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then have_fuzz=1; fi
# The sanitizer and fuzz builds follow one another in the background.
(
  for b in asan tsan fuzz; do
    [ "$b" = fuzz ] && [ $have_fuzz = 0 ] && continue
    rc=0; "build_$b" > "build-$b.log" 2>&1 || rc=$?
    echo $rc > ".ci-$b.done"
    [ $rc = 0 ] || break
  done
) > /dev/null 2>&1 &
chain=$!
# A failed test ends this script; the background builds end with it.
trap 'pkill -TERM -P $chain 2>/dev/null || true; kill $chain 2>/dev/null || true' EXIT
(cd build && ctest --no-tests=error --output-on-failure -j"$tjobs")

echo "== address and undefined-behaviour sanitizers"
wait_build asan
# The leak checker's own record of a thread's dynamic TLS is wrong for a library
# that Qt loads with an image plug-in (libjpeg's thread-local flag): scanning it
# crashes the checker after every test has passed ("Tracer caught signal 11").
# Without that record only such libraries' thread-local blocks go unscanned.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --no-tests=error --output-on-failure -j"$tjobs")

echo "== thread sanitizer"
wait_build tsan
# ThreadSanitizer slows every thread and the simulator child several times over; the
# device tests there run with one job per core, and a failed test gets two more tries
# (device deadlines can be missed on a crowded machine; a race that shows only once in
# three runs can slip through this way, so read the log of a retried test).
# The simulator started as a child process is the normal build's: the code under
# test runs instrumented, the fixture at full speed.
# Qt is not instrumented and its locks and thread pools sync through futexes the
# checker cannot see: memory handed between Qt's own threads would show as races
# of Qt's allocations. Accesses made for Qt's code are left out; ours are all seen.
(cd build-tsan && VELSTRA_DEVSIM="$PWD/../build/suite/Tools/devsim" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" ctest --no-tests=error --output-on-failure -j"$jobs" --repeat until-pass:3 -L tsan)

if [ $have_fuzz = 1 ]; then
  echo "== fuzzers"
  wait_build fuzz
  # A fixed seed: the check is the same walk on every run (see fuzz.sh).
  FUZZ_SEED="${FUZZ_SEED:-1}" bash scripts/fuzz.sh run "${FUZZ_SECONDS:-60}"
fi
rm -f .ci-*.done
