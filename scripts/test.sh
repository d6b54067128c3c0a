#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   0. the test stages' self-test (scripts/selftest-harness.sh): their runs,
#      counting, refused options and sanitizer settings tried on small
#      throw-away programs, a check for each rule; it runs beside build 1;
#   1. a normal build (clang), all tests;
#   2. AddressSanitizer + UndefinedBehaviorSanitizer build (clang), all tests
#      but the screenshot cases (those whose names end in "Screenshots", and
#      the reruns at scale 2 of every "*Screenshot*" case, label "x2"): they
#      take the windows' pictures and check their layout and texts, which
#      stage 1 covers, while the code they show runs in the windows' other
#      tests. A case that checks behaviour and takes a picture on the way
#      (eight simulator channels drawn, the session end after a close
#      request, the 1,234-record list) has "Screenshot" elsewhere in its name
#      and runs here too. The same build holds the libFuzzer targets;
#   3. ThreadSanitizer build (clang), the link and thread tests (label "tsan");
#   4. the libFuzzer targets of build 2, a short run each (when any exist): a
#      fixed seed and a fixed number of inputs (fuzz/check-runs.txt), so the
#      check walks the same inputs however fast the machine is; they run
#      beside stage 3.
# Builds 2 and 3 follow one another in the background while the tests of the
# stage before run. The tests spend most of their time waiting on sockets and
# timers; the background builds run at a lower priority, so they take what
# the tests leave.
# A stage fails when ctest fails, and when any case given to one of its runs
# failed or did not report; a test program that is missing or cannot list its
# cases fails every stage that picks it by label, and so does a stage whose
# log cannot be written whole (scripts/test-stages.sh, cmake/VelstraTestRuns.cmake).
# A failed stage does not stop the later ones: one run shows every stage's
# failures, and the script exits non-zero at the end.
# Every compile goes through the compiler cache (cmake/Velstra.cmake), so a
# build of the same sources in another checkout compiles almost nothing.
# At the end (also after a failure) it prints each phase's wall time, how
# many test cases each stage ran, passed, failed, left unreported, skipped
# and found disabled (and in how many runs), the compiler cache's hits and
# the ten slowest runs of each stage.
# It takes no option: -h or --help shows the usage, any other word gets it
# and nothing is installed, built or run.
set -euo pipefail
usage() { echo "usage: bash scripts/test.sh"; }
if [ $# -gt 0 ]; then
  if [ $# = 1 ] && { [ "$1" = -h ] || [ "$1" = --help ]; }; then usage; exit 0; fi
  printf 'test.sh: unknown option or argument "%s"\n' "$1" >&2
  usage >&2
  exit 2
fi
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
. scripts/test-stages.sh
take_stop_signals "$PWD/scripts/test.sh" "$@"
times=$PWD/.ci-times
counts_file=$PWD/.ci-counts
: > "$times"
: > "$counts_file"
t0=$(now)
failed=()
stats0=
# Work in the background beside a stage: job NAME writes "exit-code start
# end" to .ci-NAME.done as it ends. When the script ends, also early (a TERM,
# INT, HUP, ... to it, or to its whole group, however often), whatever it
# started and is still running ends with it at once: the background jobs,
# and the install, the build or the stage's tests in hand, with all they
# started, also a simulator whose test program has ended; and the summary
# says how the script ended (end_with_script, in_hand in test-stages.sh).
declare -A job_pid=()
end_with_script
in_hand bash scripts/install-deps.sh
stats0=$(ccache_stats || true)
jobs=$(nproc)
# The tests mostly wait (sockets, timers, the simulator's pace): four at a
# time per core keep the processors busy without starving the waits.
# (ctest's --test-load is not used: it compares the whole machine's load, so
# a run held to two cores of a busy machine would start no test at all.)
tjobs=$((jobs * 4))
# Under the sanitizers the code runs several times slower, and more so on a
# crowded machine: the tests' own deadlines for an event stretch this many
# times (testsupport::WaitMs; deadlines under a second and the product's own
# time-outs stay as they are). A test that passes ends as soon as before.
wait_scale=4

# Test builds carry little debug information: it costs more build time than
# the tests gain from it. The sanitizer builds use clang: on two cores it
# builds the same slice of the ASan build in two thirds of GCC's time.
# Every build states each option it relies on, so a folder configured by
# hand (or by run.sh) earlier cannot leave tests out.
fuzz_targets() { ls fuzz/fuzz_*.cpp 2>/dev/null | xargs -rn1 basename | sed 's/\.cpp$//'; }
build_asan() {
  # Only what the stage runs: the test programs with what they start, and the
  # fuzz targets (the libraries whose parsers they feed carry the fuzzer's
  # coverage hooks).
  CC=clang CXX=clang++ bash scripts/build.sh build-asan -DVELSTRA_SANITIZE=address -DVELSTRA_BUILD_TESTS=ON \
    -DVELSTRA_BUILD_BENCH=OFF -DVELSTRA_BUILD_FUZZ=$fuzz_opt -DVELSTRA_ONLY_LABEL= \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -- all_tests $(fuzz_targets)
}
build_tsan() {
  # Only the test programs marked "// ctest-labels: tsan" (and what they
  # link); the simulator they start is the normal build's.
  local targets
  targets=$(grep -l -E '^// ctest-labels:.*\btsan\b' $(git ls-files '*/tests/test_*.cpp' 2>/dev/null || find . -path '*/tests/test_*.cpp') \
    | xargs -n1 basename | sed 's/\.cpp$//' | sort -u)
  CC=clang CXX=clang++ bash scripts/build.sh build-tsan -DVELSTRA_SANITIZE=thread -DVELSTRA_BUILD_TESTS=ON \
    -DVELSTRA_BUILD_BENCH=OFF -DVELSTRA_BUILD_FUZZ=OFF -DVELSTRA_ONLY_LABEL=tsan \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -- $targets
}

# beside NAME LOG COMMAND...: runs the command as job NAME, its output in LOG.
beside() {
  local name=$1 log=$2
  shift 2
  rm -f ".ci-$name.done"
  (
    js=$(now) rc=0
    "$@" > "$log" 2>&1 || rc=$?
    printf '%s %s %s\n' "$rc" "$js" "$(now)" > ".ci-$name.done"
  ) > /dev/null 2>&1 &
  job_pid[$name]=$!
}
# wait_job NAME WAIT SPAN: waits until job NAME has ended, the wait recorded
# as phase WAIT and the job's own span as SPAN; false when it failed or
# ended without saying how.
wait_job() {
  local name=$1 s
  s=$(now)
  while [ ! -e ".ci-$name.done" ] && kill -0 "${job_pid[$name]}" 2>/dev/null; do in_hand sleep 1; done
  phase "$2" "$s"
  [ -e ".ci-$name.done" ] || return 1
  printf '%s|%s|%s\n' "$3" "$(cut -d' ' -f2 ".ci-$name.done")" "$(cut -d' ' -f3 ".ci-$name.done")" >> "$times"
  [ "$(cut -d' ' -f1 ".ci-$name.done")" = 0 ]
}
# Waits for a background build; false (with its log shown) when it failed.
wait_build() {
  local name=$1
  wait_job "$name" "wait for $name build" "$name build (background)" && return 0
  tail -n 100 "build-$name.log"
  failed+=("$name-build")
  printf '%s|build failed\n' "$name" >> "$counts_file"
  return 1
}

# The self-test runs beside the normal build: it mostly waits on its small
# builds and stages, and the two share no folder. Its result is shown once the
# normal build is done.
beside harness build-harness.log bash scripts/selftest-harness.sh build-harness

echo "== normal build"
s=$(now)
# build.sh gives the shared folder "build" its fixed options (tests and benchmarks on).
normal_ok=1
in_hand bash scripts/build.sh build || { normal_ok=0; failed+=(normal-build); }
phase "normal build" "$s"

echo "== self-test of the test stages"
if wait_job harness "wait for harness self-test" "harness self-test (beside)"; then
  tail -n 1 build-harness.log
else
  cat build-harness.log
  failed+=(harness-selftest)
fi
have_fuzz=0 fuzz_opt=OFF
if [ -d fuzz ] && [ -n "$(fuzz_targets)" ]; then have_fuzz=1 fuzz_opt=ON; fi
# The sanitizer builds follow one another in the background: one job that
# says how each ended.
rm -f .ci-asan.done .ci-tsan.done
(
  for b in asan tsan; do
    bs=$(now); rc=0
    # The build's functions are the shell's script; its setting and the
    # build's name reach it as arguments.
    nice -n 10 bash -c "set -euo pipefail; $(declare -f fuzz_targets build_asan build_tsan)"$'\n''fuzz_opt=$1; "build_$2"' \
      _ "$fuzz_opt" "$b" > "build-$b.log" 2>&1 || rc=$?
    printf '%s %s %s\n' "$rc" "$bs" "$(now)" > ".ci-$b.done"
  done
) > /dev/null 2>&1 &
job_pid[asan]=$!
job_pid[tsan]=$!
if [ $normal_ok = 1 ]; then
  s=$(now)
  ctest_stage normal build -j"$tjobs"
  phase "normal tests" "$s"
else
  echo "normal|build failed" >> "$counts_file"
fi

echo "== address and undefined-behaviour sanitizers"
asan_ok=0
if wait_build asan; then
  asan_ok=1
  # The sanitizers' settings are the stage's own, whatever the shell holds
  # (sanitizer_stage in test-stages.sh).
  # The simulator started as a child process is the normal build's, as in the
  # thread stage: it is the tests' device, not the code under test (its own
  # tests run it in-process here, and the fuzzers take its parsers), and an
  # instrumented one took half the processor time of the tests that start it.
  # The screenshot cases are left out (see the top): an eighth of the stage's
  # processor time went to grabbing and checking pictures the normal stage checks.
  s=$(now)
  VELSTRA_TEST_EXCLUDE='*Screenshots:*Screenshots/*' \
  VELSTRA_TEST_WAIT_SCALE=$wait_scale VELSTRA_DEVSIM="$PWD/build/suite/Tools/devsim" \
    sanitizer_stage address asan build-asan -j"$tjobs" -LE x2
  phase "asan tests" "$s"
fi

# The fuzz runs go beside the thread stage: they need only the ASan build,
# and they keep the processors busy while the thread stage's tests wait on
# their sockets and timers. Their results are shown after the thread stage.
if [ $have_fuzz = 1 ] && [ $asan_ok = 1 ]; then
  beside fuzz build-asan/fuzz.log env FUZZ_DIR=build-asan FUZZ_SEED="${FUZZ_SEED:-1}" \
    FUZZ_RUNS_FILE=fuzz/check-runs.txt bash scripts/fuzz.sh run
fi

echo "== thread sanitizer"
if wait_build tsan; then
  # ThreadSanitizer slows every thread several times over; the tests here run two
  # at a time per core. A failed test fails the stage: no retries.
  # The simulator started as a child process is the normal build's: the code under
  # test runs instrumented, the fixture at full speed. The sanitizer's settings
  # are the stage's own (sanitizer_stage in test-stages.sh).
  s=$(now)
  VELSTRA_TEST_WAIT_SCALE=$wait_scale VELSTRA_DEVSIM="$PWD/build/suite/Tools/devsim" \
    sanitizer_stage thread tsan build-tsan -j"$((jobs * 2))" -L tsan
  phase "tsan tests" "$s"
fi

if [ -n "${job_pid[fuzz]:-}" ]; then
  echo "== fuzzers"
  # The targets of the ASan build; a fixed seed and a fixed number of inputs:
  # the check is the same walk on every run and every machine (see fuzz.sh).
  rc=0
  wait_job fuzz "wait for fuzz runs" "fuzz runs (beside)" || rc=1
  cat build-asan/fuzz.log
  n=$(fuzz_targets | wc -l)
  ok=$(grep -c ': no crash in ' build-asan/fuzz.log || true)
  printf 'fuzz|%s|%s|%s|0|0|%s|%s\n' "$n" "$ok" "$((n - ok))" "$n" "$((n - ok))" >> "$counts_file"
  [ "$rc" = 0 ] && [ "$ok" = "$n" ] || failed+=(fuzz)
elif [ $have_fuzz = 1 ]; then
  echo "fuzz|build failed" >> "$counts_file"
fi
rm -f .ci-*.done
stages_done=1
[ ${#failed[@]} = 0 ]
