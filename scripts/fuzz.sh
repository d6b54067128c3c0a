#!/usr/bin/env bash
# fuzz.sh [build|run|all] [SECONDS]: builds the libFuzzer targets with clang
# (ASan and UBSan; undefined behaviour stops a run like a crash) and/or runs
# each for SECONDS, side by side, starting from its seed corpus in
# fuzz/seeds/<target>/.
# FUZZ_SEED fixes libFuzzer's random seed (test.sh sets it, so a check run
# walks the same inputs every time and a slower machine only walks fewer of
# them); without it every run explores anew, which is what a long run by hand
# is for: `bash scripts/fuzz.sh run 1800`. A crash input found that way goes
# into the target's seed folder with the fix.
# FUZZ_RUNS_FILE names a file of "<target> <runs>" lines (test.sh gives
# fuzz/check-runs.txt): each target then tries that many inputs instead of
# running for SECONDS, so the same walk is made however fast the machine is;
# a target the file does not name is an error.
# FUZZ_DIR names another build folder that holds the targets (test.sh builds
# them in its ASan build, build-asan); "run" then runs them from there.
# Crash and slow inputs are written as <folder>/<target>-crash-<hash> and so on.
# Any other word (an option such as --help among them) gets the usage, and
# nothing is built or run.
set -euo pipefail
usage() {
  echo "usage: bash scripts/fuzz.sh [build|run|all] [SECONDS]   (default: all 60)"
}
case ${1-all} in
  build|run|all) ;;
  -h|--help) [ $# = 1 ] || { usage >&2; exit 2; }; usage; exit 0 ;;
  *) printf 'fuzz.sh: unknown option or argument "%s"\n' "$1" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 2 ]; then
  printf 'fuzz.sh: one word too many: "%s"\n' "$3" >&2
  usage >&2
  exit 2
fi
if [ $# = 2 ] && [[ ! $2 =~ ^[1-9][0-9]*$ ]]; then
  printf 'fuzz.sh: "%s" is no number of seconds\n' "$2" >&2
  usage >&2
  exit 2
fi
what=${1:-all}
secs=${2:-60}
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
# The build folder, relative to the checkout's root unless absolute; handed
# to the targets whole, so that none takes it for an option of its own.
dir=${FUZZ_DIR:-build-fuzz}
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
if [ "$what" = build ] || [ "$what" = all ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELSTRA_BUILD_FUZZ=ON -DVELSTRA_BUILD_TESTS=OFF -DVELSTRA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  targets=$(ls fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
  cmake --build "$dir" -j"${VELSTRA_JOBS:-$(nproc)}" --target $targets
fi
[ "$what" = build ] && exit 0
pids=()
missing=0
for f in "$dir"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p -- "$dir/corpus/$name"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  seed=()
  [ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
  limit=(-max_total_time="$secs") span="${secs}s"
  if [ -n "${FUZZ_RUNS_FILE:-}" ]; then
    runs=$(awk -v t="$name" '$1 == t { print $2 }' "$FUZZ_RUNS_FILE")
    if [ -z "$runs" ]; then
      printf '%s FAILED: no run count in %s\n' "$name" "$FUZZ_RUNS_FILE"
      missing=1
      continue
    fi
    limit=(-runs="$runs") span="$runs runs"
  fi
  # Every sanitizer variable the targets' runtime reads is set here, whatever
  # the shell holds: LSAN_OPTIONS=detect_leaks=0 left there would hide every
  # leak from libFuzzer (see sanitizer_stage in test-stages.sh); nor is a
  # library preloaded, which could turn the leak checker off.
  ( ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS= LD_PRELOAD= \
      "$f" "${seed[@]}" -artifact_prefix="$dir/$name-" "${limit[@]}" -rss_limit_mb=2048 "$dir/corpus/$name" "${seeds[@]}" \
      > "$dir/$name.log" 2>&1 && printf '%s: no crash in %s\n' "$name" "$span" ) || { printf '%s FAILED\n' "$name"; tail -40 "$dir/$name.log"; exit 1; } &
  pids+=($!)
done
rc=$missing
for p in "${pids[@]}"; do wait "$p" || rc=1; done
exit $rc
