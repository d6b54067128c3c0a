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
# Crash and slow inputs are written as build-fuzz/<target>-crash-<hash> and so on.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
secs=${2:-60}
if [ "$what" = build ] || [ "$what" = all ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELSTRA_BUILD_FUZZ=ON -DVELSTRA_BUILD_TESTS=OFF -DVELSTRA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
  targets=$(ls fuzz/fuzz_*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
  cmake --build build-fuzz -j"$(nproc)" --target $targets
fi
[ "$what" = build ] && exit 0
pids=()
for f in build-fuzz/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  seed=()
  [ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
  ( ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$f" "${seed[@]}" -artifact_prefix="build-fuzz/$name-" -max_total_time="$secs" -rss_limit_mb=2048 "build-fuzz/corpus/$name" "${seeds[@]}" \
      > "build-fuzz/$name.log" 2>&1 && echo "$name: no crash in ${secs}s" ) || { echo "$name FAILED"; tail -40 "build-fuzz/$name.log"; exit 1; } &
  pids+=($!)
done
rc=0
for p in "${pids[@]}"; do wait "$p" || rc=1; done
exit $rc
