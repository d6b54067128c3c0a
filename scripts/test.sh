#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. a normal build, all tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   3. ThreadSanitizer build, the link and thread tests (label "tsan");
#   4. the libFuzzer targets, a short run each (when any exist).
# Builds 2-4 follow one another in the background while the tests of the
# stage before run. The tests spend most of their time waiting on sockets and
# timers; the background builds run at a lower priority, so they take what
# the tests leave and never starve a test that keeps a deadline.
# Every compile goes through the compiler cache (cmake/Velstra.cmake), so a
# build of the same sources in another checkout compiles almost nothing.
# At the end (also after a failure) it prints each phase's wall time, the
# compiler cache's hits and the ten slowest tests of each stage.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# The tests mostly wait (sockets, timers, the simulator's pace): four at a
# time per core keep the processors busy without starving the waits (on two
# cores the normal tests take 129 s instead of 227 s at two per core, the
# sanitized ones 263 s instead of 390 s, with the same processor time).
tjobs=$((jobs * 4))
times=$PWD/.ci-times
: > "$times"
now() { date +%s; }
# phase NAME START: records a phase that ran from START until now.
phase() { echo "$1|$2|$(now)" >> "$times"; }
t0=$(now)
cache_dir=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velstra-ccache}
ccache_stats() {
  command -v ccache >/dev/null || return 0
  CCACHE_DIR=$cache_dir ccache --print-stats 2>/dev/null \
    | awk '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m+=$2} END{print h+0, m+0}'
}
stats0=$(ccache_stats || true)

summary() {
  set +e
  local end; end=$(now)
  echo
  echo "== times (wall, seconds; $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  while IFS='|' read -r name s e; do
    printf '  %-26s %5d  (from %d to %d s)\n' "$name" $((e - s)) $((s - t0)) $((e - t0))
  done < "$times"
  printf '  %-26s %5d\n' total $((end - t0))
  local s1; s1=$(ccache_stats)
  if [ -n "$stats0" ] && [ -n "$s1" ]; then
    set -- $stats0 $s1
    local hits=$(($3 - $1)) misses=$(($4 - $2))
    echo "== compiler cache: $hits hits, $misses misses ($cache_dir)"
  fi
  for log in build build-asan build-tsan; do
    [ -f "$log/ctest.log" ] || continue
    echo "== slowest tests of $log"
    grep -E 'Test +#[0-9]+: ' "$log/ctest.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' \
      | sort -rn | head -10 | awk '{printf "  %8.2f s  %s\n", $1, $2}'
  done
}

# Test builds carry no or little debug information: it costs more build time
# than the tests gain from it.
# Every build states each option it relies on, so a folder configured by
# hand (or by run.sh) earlier cannot leave tests out.
build_asan() {
  bash scripts/build.sh build-asan -DVELSTRA_SANITIZE=address -DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=OFF \
    -DVELSTRA_BUILD_FUZZ=OFF -DVELSTRA_ONLY_LABEL= -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
}
build_tsan() {
  # Only the test programs marked "// ctest-labels: tsan" (and what they
  # link); the simulator they start is the normal build's.
  local targets
  targets=$(grep -l -E '^// ctest-labels:.*\btsan\b' $(git ls-files '*/tests/test_*.cpp' 2>/dev/null || find . -path '*/tests/test_*.cpp') \
    | xargs -n1 basename | sed 's/\.cpp$//' | sort -u)
  bash scripts/build.sh build-tsan -DVELSTRA_SANITIZE=thread -DVELSTRA_BUILD_TESTS=ON -DVELSTRA_BUILD_BENCH=OFF \
    -DVELSTRA_BUILD_FUZZ=OFF -DVELSTRA_ONLY_LABEL=tsan -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -- $targets
}
build_fuzz() {
  bash scripts/fuzz.sh build
}

# Waits for a background build; shows its log when it failed.
wait_build() {
  local name=$1 s; s=$(now)
  while [ ! -e ".ci-$name.done" ]; do sleep 1; done
  phase "wait for $name build" "$s"
  if [ "$(cut -d' ' -f1 ".ci-$name.done")" != 0 ]; then cat "build-$name.log"; exit 1; fi
  # The build's own span, as the chain recorded it.
  echo "$name build (background)|$(cut -d' ' -f2 ".ci-$name.done")|$(cut -d' ' -f3 ".ci-$name.done")" >> "$times"
}
# ctest_stage DIR [ctest options...]: runs the tests of DIR, keeping the log.
ctest_stage() {
  local dir=$1; shift
  (cd "$dir" && ctest --no-tests=error --output-on-failure "$@" 2>&1 | tee ctest.log; exit "${PIPESTATUS[0]}")
}

trap summary EXIT

echo "== normal build"
s=$(now)
# build.sh gives the shared folder "build" its fixed options (tests and benchmarks on).
bash scripts/build.sh build
phase "normal build" "$s"
rm -f .ci-*.done
have_fuzz=0
if [ -d fuzz ] && ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then have_fuzz=1; fi
# The sanitizer and fuzz builds follow one another in the background.
(
  for b in asan tsan fuzz; do
    [ "$b" = fuzz ] && [ $have_fuzz = 0 ] && continue
    bs=$(now); rc=0
    nice -n 10 bash -c "set -euo pipefail; $(declare -f build_$b); build_$b" > "build-$b.log" 2>&1 || rc=$?
    echo "$rc $bs $(now)" > ".ci-$b.done"
    [ $rc = 0 ] || break
  done
) > /dev/null 2>&1 &
chain=$!
# A failed test ends this script; the background builds end with it.
trap 'pkill -TERM -P $chain 2>/dev/null || true; kill $chain 2>/dev/null || true; summary' EXIT
s=$(now)
ctest_stage build -j"$tjobs"
phase "normal tests" "$s"

echo "== address and undefined-behaviour sanitizers"
wait_build asan
# The leak checker's own record of a thread's dynamic TLS is wrong for a library
# that Qt loads with an image plug-in (libjpeg's thread-local flag): scanning it
# crashes the checker after every test has passed ("Tracer caught signal 11").
# Without that record only such libraries' thread-local blocks go unscanned.
s=$(now)
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest_stage build-asan -j"$tjobs"
phase "asan tests" "$s"

echo "== thread sanitizer"
wait_build tsan
# ThreadSanitizer slows every thread and the simulator child several times over; the
# device tests there run two at a time per core (on two cores 122 s instead of 218 s
# at one per core, with the same processor time), and a failed test gets two more tries
# (device deadlines can be missed on a crowded machine; a race that shows only once in
# three runs can slip through this way, so read the log of a retried test).
# The simulator started as a child process is the normal build's: the code under
# test runs instrumented, the fixture at full speed.
# Qt is not instrumented and its locks and thread pools sync through futexes the
# checker cannot see: memory handed between Qt's own threads would show as races
# of Qt's allocations. Accesses made for Qt's code are left out; ours are all seen.
s=$(now)
VELSTRA_DEVSIM="$PWD/build/suite/Tools/devsim" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
  ctest_stage build-tsan -j"$((jobs * 2))" --repeat until-pass:3 -L tsan
phase "tsan tests" "$s"

if [ $have_fuzz = 1 ]; then
  echo "== fuzzers"
  wait_build fuzz
  # A fixed seed: the check is the same walk on every run (see fuzz.sh).
  s=$(now)
  FUZZ_SEED="${FUZZ_SEED:-1}" bash scripts/fuzz.sh run "${FUZZ_SECONDS:-60}"
  phase "fuzz runs" "$s"
fi
rm -f .ci-*.done
