#!/usr/bin/env bash
# selftest-harness.sh [DIR]: tries the test stages' own code on small
# throw-away test programs (scripts/selftest-harness/, built into DIR, by
# default build-harness): their runs are made by cmake/VelstraTestRuns.cmake
# and counted by scripts/test-stages.sh, as the suite's are in test.sh. It
# checks that
#   - a run whose program ends with exit(0) right after a failed check fails
#     its stage, its cases shown as unreported, also when an earlier stage
#     left a whole report of the same run; so does a run whose report lacks
#     a case it was given, or whose report was cut short;
#   - disabled cases (DISABLED_..., */DISABLED_*) are shown as disabled, not
#     as passed, and a case that skips itself is shown as skipped;
#   - generated suite and case names with '-', '.', '<', '>', ':' or spaces
#     reach a run and report;
#   - gtest's variables (GTEST_FILTER, GTEST_SHARD_INDEX, ...) in the
#     caller's environment narrow neither the listing of a program's cases
#     nor its runs, and an exclusion (VELSTRA_TEST_EXCLUDE) exported before
#     the stages began leaves no case out;
#   - a program rebuilt with one more case, its file older than the listing
#     of its cases, is listed again and the new case runs; so is a program
#     whose listing was cut short;
#   - a program that is missing, or whose cases cannot be listed, fails a
#     stage that picks it by label;
#   - a stage whose ctest runs no test fails, and the stages after it run;
#     so does a stage whose log cannot be written, and a stage given a name
#     pattern (-R) instead of labels;
#   - the summary says "all stages passed" only when every stage passed and
#     the script got to its end.
# Prints one line per check and exits non-zero when any failed. test.sh runs
# it before its first build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-harness}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

cxx=${CXX:-clang++}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velstra-ccache}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S scripts/selftest-harness -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  "${launcher[@]}" >/dev/null
cmake --build "$dir" >/dev/null
# Every try starts from the programs as built and without listings.
rm -f "$dir"/*_cases.txt

# A shell that still has an exclusion exported from working by hand.
export VELSTRA_TEST_EXCLUDE='Typed/*'
. scripts/test-stages.sh
times=$dir/times
counts_file=$dir/counts
: > "$times"
: > "$counts_file"
t0=$(now)
stats0=
failed=()

checks=0 bad=0
check() {
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    bad=$((bad + 1))
  fi
}
# The stage's case counts as test-stages.sh recorded them.
counts_of() {
  grep "^$1|" "$counts_file" | tail -n 1 | awk -F'|' '{
    printf "ran %s, passed %s, failed %s, unreported %s, skipped %s, disabled %s; failed runs %s", $2, $3, $4, $5, $6, $9, $8 }'
}
is() { [ "$1" = "$2" ] || { echo "   got \"$1\", expected \"$2\""; return 1; }; }
stage_failed() { [[ " ${failed[*]} " == *" $1 "* ]]; }
stage_passed() { ! stage_failed "$1"; }
# "Suite.Case status result" of every case in the stage's gtest reports.
reported() {
  cat "$dir"/test-results/*.xml 2>/dev/null | awk '
    function attr(n) { return match($0, " " n "=\"[^\"]*\"") ? substr($0, RSTART + length(n) + 3, RLENGTH - length(n) - 4) : "" }
    function plain(s) { gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&amp;/, "\\&", s); return s }
    /<testsuite / { suite = attr("name") }
    /<testcase / { print plain(suite "." attr("name")) " " attr("status") " " attr("result") }'
}
has_case() { reported | grep -qxF "$1" || { echo "   no report line \"$1\""; return 1; }; }
not_run() { ! reported | grep -qxF -e "$1 run completed" -e "$1 run skipped"; }

# A counting that stops the script leaves these checks undone: the self-test
# fails then too.
finished=0
trap 'st=$?; [ $finished = 1 ] || { echo "FAILED: the self-test stopped before its end (exit $st)"; exit 1; }' EXIT

echo "== self-test of the test stages in $dir"
# The programs are listed for the first time with gtest's variables set, as
# a shell left from running one program by hand has them; the runs start so.
GTEST_FILTER='Plain.*' GTEST_ALSO_RUN_DISABLED_TESTS=1 GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 \
  ctest_stage gtestenv "$dir" -j4 -L plain > "$dir/gtestenv.out" 2>&1
check "gtest's variables in the caller's environment narrow neither the listing nor the runs" \
  is "$(counts_of gtestenv)" "ran 12, passed 12, failed 0, unreported 0, skipped 1, disabled 4; failed runs 0"
ctest_stage plain "$dir" -j4 -L plain > "$dir/plain.out" 2>&1
check "passing, skipped and disabled cases: the stage passes" stage_passed plain
check "an exclusion exported before the stages began leaves no case out" has_case "Typed/with-dash.Runs run completed"
check "disabled cases are counted apart, not as passed; the skipped one among the passed" \
  is "$(counts_of plain)" "ran 12, passed 12, failed 0, unreported 0, skipped 1, disabled 4; failed runs 0"
for c in "Typed/with-dash.Runs" "Typed/with.dot.Runs" "Typed/vector<int>.Runs" "Typed/ns::type.Runs" \
         "Typed/with space.Runs" "Spaced/Pattern/two words  # not a comment.Holds" \
         "Values/Param.Holds/0" "Values/Param.Holds/1" "Named/Param.Holds/four"; do
  check "a generated name reaches a run: $c" has_case "$c run completed"
done
for c in "Plain.DISABLED_NotRun" "DISABLED_Off.NotRun" "Typed/DISABLED_slow.Runs" "Named/Param.Holds/DISABLED_three"; do
  check "a disabled case is not run: $c" not_run "$c"
done
passed_only=$( (failed=(); stages_done=1; summary 0) | tail -n 1)
check "the summary after passing stages says so" is "$passed_only" "== all stages passed"
stopped=$( (failed=(); summary 1) | tail -n 1)
check "a script that stopped early is not reported as passed" is "$stopped" "== FAILED: test.sh stopped before its end (exit 1)"

# The program is rebuilt with one more case; its file keeps a time older than
# the listing of its cases (as a program copied or restored with its time).
listing=$dir/test_harness_stale_cases.txt
exe=$dir/test_harness_stale
cp "$dir/test_harness_stale_grown" "$exe.new"
mv "$exe.new" "$exe"
touch -d "@$(( $(stat -c %Y "$listing") - 3600 ))" "$exe"
ctest_stage grown "$dir" -j4 -L stale > "$dir/grown.out" 2>&1
check "a case added to a program whose file is older than its listing runs" has_case "Stale.AddedLater run completed"
check "the grown program's stage counts both cases" is "$(counts_of grown)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# The listing cut short after its first case, its stamp still the program's.
head -n 2 "$listing" > "$listing.cut"
mv "$listing.cut" "$listing"
ctest_stage cut "$dir" -j4 -L stale > "$dir/cut.out" 2>&1
check "a listing cut short is made again: every case runs" is "$(counts_of cut)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# The report that stage left, whole, cut after its first lines.
report=$(ls "$dir"/test-results/test_harness_stale-*.xml | head -n 1)
head -n 3 "$report" > "$report.cut"
mv "$report.cut" "$report"
check "a report cut short holds none of its run's cases" is "$(stage_counts "$dir" | head -n 1)" "2|0|2|2|0|1|0|0"

# The same run once whole and then ending early: the first report must not
# stand for the second run.
HARNESS_WHOLE=1 ctest_stage whole "$dir" -j4 -L early > "$dir/whole.out" 2>&1
check "the early program, run whole, passes" is "$(counts_of whole)" "ran 3, passed 3, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"
ctest_stage early "$dir" -j4 -L early > "$dir/early.out" 2>&1
check "a run ending with exit(0) after a failed check fails its stage" stage_failed early
check "its cases are unreported, counted as failed (the run itself exited 0)" is "$(counts_of early)" "ran 3, passed 0, failed 3, unreported 3, skipped 0, disabled 0; failed runs 0"

ctest_stage none "$dir" -j4 -L no-such-label > "$dir/none.out" 2>&1
check "a stage whose ctest runs no test fails" stage_failed none
ctest_stage after "$dir" -j4 -L stale > "$dir/after.out" 2>&1
check "the stage after it runs" is "$(counts_of after)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# A case the listing names (still stamped with the program's file, and whole)
# that the program does not hold: its run reports the other cases only.
{ head -n -1 "$listing"; echo "Stale.Removed"; echo "# end of listing: 3 cases"; } > "$listing.new"
mv "$listing.new" "$listing"
ctest_stage removed "$dir" -j4 -L stale > "$dir/removed.out" 2>&1
check "a case given to a run that its report does not hold fails the stage" stage_failed removed
check "it is unreported" is "$(counts_of removed)" "ran 3, passed 2, failed 1, unreported 1, skipped 0, disabled 0; failed runs 0"
rm "$listing"

# A program of the stage's label that is missing, then one that cannot list
# its cases; the label's other program runs and passes.
cases=$dir/test_harness_cases
mv "$cases" "$cases.away"
ctest_stage missing "$dir" -j4 -L plain > "$dir/missing.out" 2>&1
check "a missing program fails a stage that picks it by label" stage_failed missing
printf '#!/bin/sh\necho "cannot start" >&2\nexit 3\n' > "$cases"
chmod +x "$cases"
ctest_stage unlisted "$dir" -j4 -L plain > "$dir/unlisted.out" 2>&1
check "a program whose cases cannot be listed fails a stage that picks it by label" stage_failed unlisted
mv "$cases.away" "$cases"

# The log cannot be written: the file system takes none of its bytes, as on
# a full disk (tee itself runs, under a file size limit of nothing; what it
# passes on goes through a pipe, as to a terminal).
tee() { (trap '' XFSZ; ulimit -f 0; command tee "$@"); }
ctest_stage fulldisk "$dir" -j4 -L stale > >(cat > "$dir/fulldisk.out") 2>&1
unset -f tee
check "a stage whose log cannot be written fails" stage_failed fulldisk

ctest_stage named "$dir" -j4 -L stale -R Stale > "$dir/named.out" 2>&1
check "a stage given a name pattern instead of labels fails" stage_failed named

out=$(stages_done=1; summary 1 2>&1)
check "the summary names the failed stages" is "$(tail -n 1 <<< "$out")" \
  "== FAILED: early none removed missing unlisted fulldisk named"
check "the summary shows the unreported cases" \
  grep -qE '^  early +3 ran, +0 passed, +3 failed, +3 unreported, +0 skipped, +0 disabled;' <<< "$out"
check "the summary shows the disabled cases" \
  grep -qE '^  plain +12 ran, +12 passed, +0 failed, +0 unreported, +1 skipped, +4 disabled;' <<< "$out"

finished=1
echo "== $((checks - bad)) of $checks checks passed"
[ $bad = 0 ]
