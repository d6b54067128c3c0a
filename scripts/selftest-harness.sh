#!/usr/bin/env bash
# selftest-harness.sh [DIR]: tries the test stages' own code on small
# throw-away test programs (scripts/selftest-harness/, built into DIR, by
# default build-harness): their runs are made by cmake/VelstraTestRuns.cmake
# and counted by scripts/test-stages.sh, as the suite's are in test.sh. Each
# rule of the stages has a check here that fails when the rule is taken out.
# It checks that
#   - a run whose program ends with exit(0) right after a failed check fails
#     its stage, its cases shown as unreported, also when an earlier stage
#     left a whole report of the same run, and a stage whose earlier reports
#     cannot be removed fails; so does a run whose report lacks a case it was
#     given, or whose report was cut short or lacks its head; a case that
#     fails as cases do (or a report's error) is counted as failed;
#   - a run whose cases all passed and whose program then ends with an error
#     (a leak, undefined behaviour or a race found as it ends) fails its
#     stage;
#   - the sanitizers' settings of a stage hold whatever the shell holds: a
#     leak, undefined behaviour or a race fails the stage with each variable
#     the runtimes read set to a value that would hide it (ASAN_OPTIONS,
#     LSAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS; a symbolizer that tells
#     nothing and ASAN_ACTIVATION_OPTIONS shown harmless), and so does the
#     fuzz stage (scripts/fuzz.sh) with a target that leaks;
#   - disabled cases (DISABLED_..., */DISABLED_*) are shown as disabled, not
#     as passed, and a case that skips itself is shown as skipped;
#   - generated suite and case names with '-', '.', '<', '>', ':', spaces,
#     ';', '[', ']', '\' or '|' reach a run and report; a suite larger than a
#     run is split and every part runs; a program's runs of part of its cases
#     (FILTER, SUFFIX) run just those;
#   - gtest's variables (GTEST_FILTER, GTEST_SHARD_INDEX, ..., and Bazel's
#     TESTBRIDGE_TEST_ONLY) in the caller's environment narrow neither the
#     listing of a program's cases nor its runs; an exclusion exported before
#     the stages began leaves no case out, and one given to a stage leaves
#     out exactly the cases it names;
#   - a program rebuilt with one more case, its file keeping the listed
#     one's time, is listed again and the new case runs, and so is a program
#     changed in place to the same size; so is a program whose listing was
#     cut short, lacks its end line, or lacks a case its end line counts;
#   - a program that is missing, whose cases cannot be listed, whose listing
#     ends in an error, or that lists no case fails a stage that picks it by
#     label;
#   - a stage whose ctest runs no test fails, and the stages after it run; so
#     does a stage whose log cannot be written, whose log tee wrote whole but
#     reported an error for, or whose log lost a run's line;
#   - a stage refuses every ctest option but -j, -L, -LE and --timeout, in
#     each spelling (-E, -n and -e too, which bash's echo takes as its own);
#   - a library preloaded by the shell (LD_PRELOAD) that turns the leak
#     checker off hides no leak from the ASan stage or the fuzz stage, and
#     the TSan stage's programs run with none preloaded;
#   - a run (scripts/selftest-harness/stand-in.sh: test.sh's own start and
#     end around one stage) sent any signal that ends a process (TERM, INT,
#     HUP, ...) while a stage's tests run ends at once with everything it
#     started, none left stopped, and its summary says which signal ended it;
#     so does one sent a second signal as it ends (at once, while what it
#     started is held stopped, while it waits for a process that holds its
#     TERM, while it writes its summary), one started with INT ignored (as a
#     background job), and one whose TMPDIR is missing, unwritable or full;
#     a device simulator's stand-in that its test program left behind (in a
#     session of its own, its parent gone) ends with the run, also with a
#     run that comes to its end, and one that holds its TERM is killed; each
#     such run starts with every signal at its default, from a parent that
#     ignores them all, and has its trap for a signal before it is sent; and
#     a try sees and ends only what it started, not a process of another
#     run's try of the same number;
#   - every script takes only the options its usage lists: --help shows the
#     usage, any other word gets it and nothing else is done; started by a
#     path that begins with "-", each works in its own checkout;
#   - the summary says "all stages passed" only when every stage passed and
#     the script got to its end with status 0.
# It runs all this in a folder whose path holds a space, an apostrophe, a $
# and parentheses (DIR/it's $x (1)): a copy of the stages' scripts and CMake
# files there, its programs built there through the suite's compiler
# launcher (which must hand ccache that path as it is), every script run
# from there, so that a path a script leaves unquoted, or puts into a
# script's text, fails a check. A check that a stage fails also finds the
# stage's own words for why (the sanitizer's report, ctest's, the stages'):
# a stage that failed only because its program could not start passes none.
# Prints one line per check and exits non-zero when any failed. test.sh runs
# it beside its first build.
set -euo pipefail
usage() { echo "usage: bash scripts/selftest-harness.sh [DIR]   (default: build-harness)"; }
case ${1-} in
  -h|--help) [ $# = 1 ] || { usage >&2; exit 2; }; usage; exit 0 ;;
  -*) printf 'selftest-harness.sh: unknown option "%s" (a folder whose name begins with "-" is given as ./-NAME)\n' "$1" >&2
      usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { printf 'selftest-harness.sh: one folder only\n' >&2; usage >&2; exit 2; }
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
dir=${1:-build-harness}
mkdir -p -- "$dir"
dir=$(CDPATH= cd -- "$dir" && pwd)
odd="it's \$x (1)"
if [ "$(basename -- "$PWD")" != "$odd" ]; then
  rm -rf -- "${dir:?}/$odd/scripts" "${dir:?}/$odd/cmake" "${dir:?}/$odd/.ci"
  mkdir -p -- "$dir/$odd"
  cp -Rp scripts cmake .ci "$dir/$odd/"
  exec bash "$dir/$odd/scripts/selftest-harness.sh" "$dir/$odd/build"
fi

cxx=${CXX:-clang++}
# The runs' size is given outright: a folder configured by an earlier
# self-test keeps its cached value otherwise. Every compile goes through the
# suite's compiler launcher (cmake/VelstraCcache.cmake).
cmake -S scripts/selftest-harness -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DVELSTRA_CASES_PER_RUN=3 >/dev/null
# The programs an earlier try replaced in place (one of them by a program
# with a newer time) are linked again.
rm -f "$dir/test_harness_stale" "$dir/test_harness_cases" "$dir/test_harness_cases.away"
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
# The stages expected to fail, in order (the summary must name just these).
expect_failed=()

checks=0 bad=0
check() {
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then
    printf 'ok: %s\n' "$what"
  else
    printf 'FAILED: %s\n' "$what"
    bad=$((bad + 1))
  fi
}
# The stage's case counts as test-stages.sh recorded them.
counts_of() {
  awk -F'|' -v name="$1" '$1 == name { line = $0 } END {
    if (line == "") exit
    n = split(line, f, "|")
    if (n < 9) { print f[2]; exit }
    printf "ran %s, passed %s, failed %s, unreported %s, skipped %s, disabled %s; failed runs %s", f[2], f[3], f[4], f[5], f[6], f[9], f[8] }' "$counts_file"
}
is() { [ "$1" = "$2" ] || { printf '   got "%s", expected "%s"\n' "$1" "$2"; return 1; }; }
stage_failed() { [[ " ${failed[*]} " == *" $1 "* ]]; }
stage_passed() { ! stage_failed "$1"; }
# A stage that must fail: it is expected in the summary's list too.
must_fail() { expect_failed+=("$1"); stage_failed "$1"; }
# said NAME PATTERN: the output of stage NAME ($dir/NAME.out) holds a line
# that matches the extended regular expression: the stage ran what the check
# judges, and says so in its own words (a stage that fails because a program
# could not even start must not pass a check of how a run fails).
said() {
  grep -qE -- "$2" "$dir/$1.out" || { printf '   %s.out holds no line matching "%s"\n' "$1" "$2"; return 1; }
}
fails_saying() { must_fail "$1" && said "$1" "$2"; }
leak_said='ERROR: LeakSanitizer: detected memory leaks'
ub_said='runtime error: signed integer overflow'
race_said='WARNING: ThreadSanitizer: data race'
# The early program's run ran (ctest saw it pass by its exit code), and none
# of the three cases it was given reported.
early_said='harness_early:Early: 0 of 3 cases reported'
ran_early() { fails_saying "$1" "$early_said" && said "$1" 'harness_early:Early \.+ +Passed'; }
# "Suite.Case status result" of every case in the stage's gtest reports.
reported() {
  cat "$dir"/test-results/*.xml 2>/dev/null | awk '
    function attr(n) { return match($0, " " n "=\"[^\"]*\"") ? substr($0, RSTART + length(n) + 3, RLENGTH - length(n) - 4) : "" }
    function plain(s) { gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&amp;/, "\\&", s); return s }
    /<testsuite / { suite = attr("name") }
    /<testcase / { print plain(suite "." attr("name")) " " attr("status") " " attr("result") }'
}
has_case() { reported | grep -qxF "$1" || { printf '   no report line "%s"\n' "$1"; return 1; }; }
not_run() { ! reported | grep -qxF -e "$1 run completed" -e "$1 run skipped"; }

# A counting that stops the script leaves these checks undone: the self-test
# fails then too, and says so where its output goes (fd 3), also when it
# stopped inside a command whose output went to a file.
finished=0
exec 3>&1
trap 'st=$?; [ $finished = 1 ] || { printf "FAILED: the self-test stopped before its end (exit %s)\n" "$st" >&3; exit 1; }' EXIT

printf '== self-test of the test stages in %s\n' "$dir"
# The launcher hands ccache the source folder, a $ and all, as the folder
# its paths are taken relative to (ccache reads "$x" as a variable of its own).
if command -v ccache >/dev/null; then
  check "the compiler launcher gives ccache the source folder as it is" \
    is "$("$dir/ccache-launch" -k base_dir 2>&1)" "$PWD/scripts/selftest-harness"
fi
odd_path() { [[ $PWD == *" "* && $PWD == *"'"* && $PWD == *'$'* && $PWD == *"("*")"* && $dir == "$PWD"/* ]]; }
check "the self-test runs in a folder whose path holds a space, an apostrophe, a \$ and parentheses" odd_path
all_cases="ran 14, passed 14, failed 0, unreported 0, skipped 1, disabled 4; failed runs 0"
# The programs are listed for the first time with gtest's variables set, as
# a shell left from running one program by hand has them; the runs start so.
GTEST_FILTER='Plain.*' GTEST_ALSO_RUN_DISABLED_TESTS=1 GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 \
  ctest_stage gtestenv "$dir" -j4 -L plain > "$dir/gtestenv.out" 2>&1
check "gtest's variables in the caller's environment narrow neither the listing nor the runs" \
  is "$(counts_of gtestenv)" "$all_cases"
# Listed again under the variable through which a Bazel runner gives gtest its filter.
rm -f "$dir"/*_cases.txt
TESTBRIDGE_TEST_ONLY='Plain.*' ctest_stage bazelenv "$dir" -j4 -L plain > "$dir/bazelenv.out" 2>&1
check "Bazel's filter variable in the caller's environment narrows neither the listing nor the runs" \
  is "$(counts_of bazelenv)" "$all_cases"
ctest_stage plain "$dir" -j4 -L plain > "$dir/plain.out" 2>&1
check "passing, skipped and disabled cases: the stage passes" stage_passed plain
check "an exclusion exported before the stages began leaves no case out" has_case "Typed/with-dash.Runs run completed"
check "disabled cases are counted apart, not as passed; the skipped one among the passed" \
  is "$(counts_of plain)" "$all_cases"
for c in "Typed/with-dash.Runs" "Typed/with.dot.Runs" "Typed/vector<int>.Runs" "Typed/ns::type.Runs" \
         "Typed/with space.Runs" 'Typed/a;b[c]\d|e.Runs' "Spaced/Pattern/two words  # not a comment.Holds" \
         "Values/Param.Holds/0" "Values/Param.Holds/1" "Named/Param.Holds/four"; do
  check "a generated name reaches a run: $c" has_case "$c run completed"
done
for c in "Plain.DISABLED_NotRun" "DISABLED_Off.NotRun" "Typed/DISABLED_slow.Runs" "Named/Param.Holds/DISABLED_three"; do
  check "a disabled case is not run: $c" not_run "$c"
done
check "a suite larger than a run is split, and each part runs its cases" \
  grep -qE '^harness_cases:Plain\[2/2\]\|2\|' "$dir/test-runs/test_harness_cases.txt"
check "both parts of the split suite report" has_case "Plain.SkipsItself run skipped"
ctest_stage again "$dir" -j4 -L again > "$dir/again.out" 2>&1
check "a program's runs of part of its cases run just those" \
  is "$(counts_of again)" "ran 3, passed 3, failed 0, unreported 0, skipped 1, disabled 1; failed runs 0"
# Left out: one case by name, a suite by '*', a case by '?'; a '.' stands for
# itself, so the dashed case stays.
VELSTRA_TEST_EXCLUDE='Plain.Passes:Values/*:Named/Param.Holds/fou?:Typed/with.dash.Runs' \
  ctest_stage excluded "$dir" -j4 -L plain > "$dir/excluded.out" 2>&1
check "an exclusion given to a stage leaves out the cases it names" \
  is "$(counts_of excluded)" "ran 10, passed 10, failed 0, unreported 0, skipped 1, disabled 4; failed runs 0"
check "an exclusion's '.' stands for itself" has_case "Typed/with-dash.Runs run completed"
passed_only=$( (failed=(); stages_done=1; summary 0) | tail -n 1)
check "the summary after passing stages says so" is "$passed_only" "== all stages passed"
stopped=$( (failed=(); summary 1) | tail -n 1)
check "a script that stopped early is not reported as passed" is "$stopped" "== FAILED: test.sh stopped before its end (exit 1)"
exited=$( (failed=(); stages_done=1; summary 3) | tail -n 1)
check "a script that came through its stages but exits non-zero is not reported as passed" \
  is "$exited" "== FAILED: test.sh exited with 3"
both=$( (failed=(x y); summary 2) | tail -n 1)
check "a script that stopped early after failed stages says both" \
  is "$both" "== FAILED: x y; test.sh stopped before its end (exit 2)"

# The program is rebuilt with one more case; its file keeps the time of the
# program its cases were listed from (as a program copied or restored with
# its time): only its size tells.
listing=$dir/test_harness_stale_cases.txt
exe=$dir/test_harness_stale
cp "$dir/test_harness_stale_grown" "$exe.new"
touch -r "$exe" "$exe.new"
mv "$exe.new" "$exe"
ctest_stage grown "$dir" -j4 -L stale > "$dir/grown.out" 2>&1
check "a case added to a program that keeps its file's time runs" has_case "Stale.AddedLater run completed"
check "the grown program's stage counts both cases" is "$(counts_of grown)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# The program changed in place to a program of the same size (a case renamed):
# only its file's time tells.
perl -pi -e 's/AddedLater/AddedLatex/g' "$exe"
ctest_stage samesize "$dir" -j4 -L stale > "$dir/samesize.out" 2>&1
check "a program changed to one of the same size is listed again" has_case "Stale.AddedLatex run completed"
check "its stage passes" stage_passed samesize

# The listing cut short after its first case, its stamp still the program's.
head -n 2 "$listing" > "$listing.cut"
mv "$listing.cut" "$listing"
ctest_stage cut "$dir" -j4 -L stale > "$dir/cut.out" 2>&1
check "a listing cut short is made again: every case runs" is "$(counts_of cut)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# The report that stage left, whole, cut after its first lines.
report=$(ls "$dir"/test-results/test_harness_stale-*.xml | head -n 1)
cp "$report" "$dir/stale-report.xml"
head -n 3 "$report" > "$report.cut"
mv "$report.cut" "$report"
check "a report cut short holds none of its run's cases" is "$(stage_counts "$dir" | head -n 1)" "2|0|2|2|0|1|0|0"
# The same report whole but for its head (the line that counts its cases).
grep -v '<testsuites ' "$dir/stale-report.xml" > "$report"
check "a report without its head holds none of its run's cases" is "$(stage_counts "$dir" | head -n 1)" "2|0|2|2|0|1|0|0"

# The same run once whole and then ending early: the first report must not
# stand for the second run.
HARNESS_WHOLE=1 ctest_stage whole "$dir" -j4 -L early > "$dir/whole.out" 2>&1
check "the early program, run whole, passes" is "$(counts_of whole)" "ran 3, passed 3, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"
ctest_stage early "$dir" -j4 -L early > "$dir/early.out" 2>&1
check "a run ending with exit(0) after a failed check fails its stage" ran_early early
check "its cases are unreported, counted as failed (the run itself exited 0)" is "$(counts_of early)" "ran 3, passed 0, failed 3, unreported 3, skipped 0, disabled 0; failed runs 0"

# Whole reports again, and then the removal of the earlier reports fails.
HARNESS_WHOLE=1 ctest_stage whole2 "$dir" -j4 -L early > "$dir/whole2.out" 2>&1
rm() { return 1; }
ctest_stage stuck "$dir" -j4 -L early > "$dir/stuck.out" 2>&1
unset -f rm
check "a stage whose earlier reports cannot be removed fails" must_fail stuck
check "it says why" is "$(counts_of stuck)" "not run: earlier reports left"

# The failing case fails as cases do, and the program goes on.
HARNESS_REPORTED=1 ctest_stage reported "$dir" -j4 -L early > "$dir/reported.out" 2>&1
check "a case that fails fails its stage" must_fail reported
check "it is counted as failed, the others as passed" is "$(counts_of reported)" "ran 3, passed 2, failed 1, unreported 0, skipped 0, disabled 0; failed runs 1"
# The same report with the failure given as an error.
report=$(ls "$dir"/test-results/test_harness_early-*.xml | head -n 1)
sed -E '/<testsuites /s/failures="1"(.*)errors="0"/failures="0"\1errors="1"/' "$report" > "$report.new"
mv "$report.new" "$report"
check "a report's error is counted as a failed case" is "$(stage_counts "$dir" | head -n 1)" "3|2|1|0|0|1|1|0"

# The early program's listing cut after its stamp and two cases (the last
# line read might be taken for its end): the failing case must still run.
early_listing=$dir/test_harness_early_cases.txt
head -n 3 "$early_listing" > "$early_listing.cut"
mv "$early_listing.cut" "$early_listing"
ctest_stage endless "$dir" -j4 -L early > "$dir/endless.out" 2>&1
check "a listing that lacks its end line is made again: the failing case runs" ran_early endless
# The listing whole but for its failing case, its end line still counting three.
{ head -n 2 "$early_listing"; grep -F 'Early.NeverReached' "$early_listing" || true; tail -n 1 "$early_listing"; } > "$early_listing.new"
mv "$early_listing.new" "$early_listing"
ctest_stage short "$dir" -j4 -L early > "$dir/short.out" 2>&1
check "a listing that lacks a case its end line counts is made again: the failing case runs" ran_early short

ctest_stage none "$dir" -j4 -L no-such-label > "$dir/none.out" 2>&1
check "a stage whose ctest runs no test fails" fails_saying none 'No tests were found'
ctest_stage after "$dir" -j4 -L stale > "$dir/after.out" 2>&1
check "the stage after it runs" is "$(counts_of after)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 0"

# A case the listing names (still stamped with the program's file, and whole)
# that the program does not hold: its run reports the other cases only.
{ head -n -1 "$listing"; printf '%s\n' "Stale.Removed" "# end of listing: 3 cases"; } > "$listing.new"
mv "$listing.new" "$listing"
ctest_stage removed "$dir" -j4 -L stale > "$dir/removed.out" 2>&1
check "a case given to a run that its report does not hold fails the stage" must_fail removed
check "it is unreported" is "$(counts_of removed)" "ran 3, passed 2, failed 1, unreported 1, skipped 0, disabled 0; failed runs 0"
rm "$listing"

# A program of the stage's label that is missing, then one that cannot list
# its cases, one whose listing ends in an error, and one that lists no case;
# the label's other program runs and passes.
cases=$dir/test_harness_cases
mv "$cases" "$cases.away"
ctest_stage missing "$dir" -j4 -L plain > "$dir/missing.out" 2>&1
check "a missing program fails a stage that picks it by label" \
  fails_saying missing '/test_harness_cases does not exist: its cases cannot run$'
check "the test that stands for it is counted as failed" \
  is "$(counts_of missing)" "ran 3, passed 2, failed 1, unreported 0, skipped 0, disabled 0; failed runs 1"
printf '#!/bin/sh\necho "cannot start" >&2\nexit 3\n' > "$cases"
chmod +x "$cases"
ctest_stage unlisted "$dir" -j4 -L plain > "$dir/unlisted.out" 2>&1
check "a program whose cases cannot be listed fails a stage that picks it by label" \
  fails_saying unlisted '/test_harness_cases --gtest_list_tests: 3: cannot start$'
# Lists its cases whole, and then ends with an error; its runs pass. The
# program beside it ($0.away) is found from the path the script was started
# by, which no shell reads as code; the listing leaves a mark once the
# program has listed its cases.
cat > "$cases" <<'EOS'
#!/bin/sh
"$0.away" "$@"
st=$?
for a; do
  if [ "$a" = --gtest_list_tests ]; then
    [ $st = 0 ] && : > "$0.listed"
    exit 3
  fi
done
exit $st
EOS
rm -f "$cases.listed"
ctest_stage listfails "$dir" -j4 -L plain > "$dir/listfails.out" 2>&1
listed_then_failed() {
  fails_saying listfails '/test_harness_cases --gtest_list_tests: 3: $' \
    && { [ -e "$cases.listed" ] || { printf '   the program did not list its cases\n'; return 1; }; }
}
check "a program whose listing ends in an error fails a stage that picks it by label" listed_then_failed
cp -p "$dir/test_harness_none" "$cases"
ctest_stage nocases "$dir" -j4 -L plain > "$dir/nocases.out" 2>&1
check "a program that lists no case fails a stage that picks it by label" \
  fails_saying nocases '/test_harness_cases --gtest_list_tests lists no test case$'
mv "$cases.away" "$cases"

# The log cannot be written: the file system takes none of its bytes, as on
# a full disk (tee itself runs, under a file size limit of nothing; what it
# passes on goes through a pipe, as to a terminal).
tee() { (trap '' XFSZ; ulimit -f 0; command tee "$@"); }
ctest_stage fulldisk "$dir" -j4 -L stale > >(cat > "$dir/fulldisk.out") 2>&1
unset -f tee
wait $!
check "a stage whose log cannot be written fails" fails_saying fulldisk 'ctest.log could not be written whole$'
# tee writes the log whole, then reports an error (a write the file system
# refuses only as the file is closed).
tee() { command tee "$@"; return 1; }
ctest_stage teefails "$dir" -j4 -L stale > "$dir/teefails.out" 2>&1
unset -f tee
check "a stage whose log tee reported an error for fails, though the log reads whole" \
  fails_saying teefails 'ctest.log could not be written whole$'
check "its cases are not counted" is "$(counts_of teefails)" "not counted"
# The log loses the line of a run that passed by its exit code alone (its
# program ended early with 0), while tee reports nothing: as when another
# run in the same folder truncates the log meanwhile.
tee() { command tee "$1.all"; grep -v 'harness_early' "$1.all" > "$1"; }
ctest_stage lostline "$dir" -j4 -L 'early|stale' > "$dir/lostline.out" 2>&1
unset -f tee
check "a stage whose log lost a run's line fails" must_fail lostline
check "its cases are not counted" is "$(counts_of lostline)" "not counted"

# Options a stage takes, and the ones it refuses: every other way of picking
# or counting runs, in each spelling ctest knows (and the joined spellings it
# ignores, by which the stage would run every label). Words bash's echo takes
# as its own (-E, -e, -n) are refused as plainly as the others.
taken() { ! stage_option_refused "$@" > /dev/null; }
for opts in "-j4" "-j 4" "--parallel 4" "-L plain" "--label-regex plain" "-LE x2" "--label-exclude x2" \
            "--timeout 60" "-j8 -LE x2 -L plain --timeout 600"; do
  # shellcheck disable=SC2086
  check "a stage takes $opts" taken $opts
done
k=0
refused_as() {
  local want=$1; shift
  k=$((k + 1))
  ctest_stage "option$k" "$dir" -j4 -L 'early|stale' "$@" < /dev/null > "$dir/option$k.out" 2>&1
  expect_failed+=("option$k")
  is "$(counts_of "option$k")" "not run: option $want"
}
while IFS= read -r line; do
  [ -n "$line" ] || continue
  eval "set -- $line"
  check "a stage refuses $line" refused_as "$1" "$@"
done <<'EOF'
-E '^harness_early'
-E'^harness_early'
--exclude-regex '^harness_early'
--exclude-regex='^harness_early'
-R stale
-Rstale
--tests-regex stale
--tests-regex=stale
-I 1,1
-I1,1
--tests-information 1,1
--tests-information=1,1
-U
--union
--rerun-failed
--tests-from-file names.txt
--exclude-from-file names.txt
-N
--show-only
--show-only=json-v1
-FA x
-FS x
-FC x
--fixture-exclude-any x
--fixture-exclude-setup x
--fixture-exclude-cleanup x
--stop-on-failure
--stop-time 23:59
--repeat until-pass:3
--repeat-until-fail 3
--no-tests=ignore
--preset x
--preset=x
--test-dir /
-C Debug
--build-config Debug
-Lstale
--label-regex=stale
-LEearly
--label-exclude=early
--parallel=4
-j4x
-e
-n
-neE
-Q
-O log.txt
-S script.cmake
-D Experimental
-T Test
--schedule-random
''
EOF
# The refused words as the stages gave them: the two of -L and -j that
# ctest would take as an option of their own, or -L without a pattern.
for spec in "-L|-L" "-L|-L -R stale" "-LE|-LE -E x" "-j|-j -E x" "--timeout|--timeout -E"; do
  IFS='|' read -r want opts <<< "$spec"
  # shellcheck disable=SC2086
  check "a stage refuses $opts" refused_as "$want" -L stale $opts
done

# A leak, and undefined behaviour, found only as the program ends, after its
# cases passed and reported: the ASan stage's settings, and then each
# variable the runtimes read, left in the shell with a value that would hide it.
sanitizer_stage address leak "$dir" -j4 -L leak > "$dir/leak.out" 2>&1
check "a leak found as the program ends fails the ASan stage" fails_saying leak "$leak_said"
check "its case passed and reported: only the exit code tells" \
  is "$(counts_of leak)" "ran 1, passed 1, failed 0, unreported 0, skipped 0, disabled 0; failed runs 1"
HARNESS_UB=1 sanitizer_stage address ub "$dir" -j4 -L leak > "$dir/ub.out" 2>&1
check "undefined behaviour as the program ends fails the ASan stage" fails_saying ub "$ub_said"
# A symbolizer that tells nothing (a runtime refuses to start at all with a
# path to a program it does not know as one, which would fail the stage
# without the leak or race ever being looked for).
symbolizer=$dir/stub-symbolizer/llvm-symbolizer
mkdir -p -- "${symbolizer%/*}"
printf '#!/bin/sh\nexit 1\n' > "$symbolizer"
chmod +x "$symbolizer"
k=0
for plant in ASAN_OPTIONS=detect_leaks=0 ASAN_OPTIONS=exitcode=0 LSAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=exitcode=0 \
             UBSAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=exitcode=0 TSAN_OPTIONS=exitcode=0 \
             ASAN_ACTIVATION_OPTIONS=detect_leaks=0 "ASAN_SYMBOLIZER_PATH=$symbolizer" "UBSAN_SYMBOLIZER_PATH=$symbolizer"; do
  k=$((k + 1))
  env_name=${plant%%=*}
  export "$plant"
  sanitizer_stage address "leak$k" "$dir" -j4 -L leak > "$dir/leak$k.out" 2>&1
  # An exit code set to 0 would hide undefined behaviour too.
  [[ $plant != *exitcode=0 ]] || HARNESS_UB=1 sanitizer_stage address "ub$k" "$dir" -j4 -L leak > "$dir/ub$k.out" 2>&1
  unset "$env_name"
  check "a leak fails the ASan stage with $plant in the shell" fails_saying "leak$k" "$leak_said"
  [[ $plant != *exitcode=0 ]] || check "undefined behaviour fails the ASan stage with $plant in the shell" \
    fails_saying "ub$k" "$ub_said"
done
sanitizer_stage thread race "$dir" -j4 -L race > "$dir/race.out" 2>&1
check "a race found as the program ends fails the TSan stage" fails_saying race "$race_said"
k=0
for plant in TSAN_OPTIONS=exitcode=0 TSAN_OPTIONS=report_bugs=0 UBSAN_OPTIONS=exitcode=0 ASAN_OPTIONS=exitcode=0 \
             LSAN_OPTIONS=exitcode=0 "TSAN_SYMBOLIZER_PATH=$symbolizer"; do
  k=$((k + 1))
  env_name=${plant%%=*}
  export "$plant"
  sanitizer_stage thread "race$k" "$dir" -j4 -L race > "$dir/race$k.out" 2>&1
  unset "$env_name"
  check "a race fails the TSan stage with $plant in the shell" fails_saying "race$k" "$race_said"
done
# A library preloaded by the shell that turns the leak checker off.
preload=$dir/libharness_preload.so
export LD_PRELOAD=$preload
sanitizer_stage address preload "$dir" -j4 -L leak > "$dir/preload.out" 2>&1
sanitizer_stage thread racepreload "$dir" -j4 -L race > "$dir/racepreload.out" 2>&1
unset LD_PRELOAD
check "a leak fails the ASan stage with a library preloaded by the shell" fails_saying preload "$leak_said"
race_unhidden() {
  is "$(counts_of racepreload)" "ran 2, passed 2, failed 0, unreported 0, skipped 0, disabled 0; failed runs 1" \
    && said racepreload "$race_said"
}
check "the TSan stage runs its programs with no library preloaded" race_unhidden
expect_failed+=(racepreload)
sanitizer_stage memory nokind "$dir" -j4 -L leak > "$dir/nokind.out" 2>&1
check "a stage of sanitizers it has no settings for fails" fails_saying nokind '^== nokind: no sanitizers named "memory"$'

# The fuzz stage (scripts/fuzz.sh, as test.sh runs it) on a target that leaks.
if [ -x "$dir/fuzz/fuzz_harness_leak" ]; then
  printf 'fuzz_harness_leak 50\n' > "$dir/fuzz-runs.txt"
  fuzz_fails() {
    local rc=0
    env "$@" FUZZ_DIR="$dir" FUZZ_SEED=1 FUZZ_RUNS_FILE="$dir/fuzz-runs.txt" bash scripts/fuzz.sh run \
      > "$dir/fuzz.out" 2>&1 || rc=$?
    [ $rc != 0 ] && ! grep -q ': no crash in ' "$dir/fuzz.out" && said fuzz 'SUMMARY: AddressSanitizer: [0-9]+ byte\(s\) leaked'
  }
  check "a leak fails the fuzz stage" fuzz_fails
  for plant in LSAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=exitcode=0 ASAN_OPTIONS=detect_leaks=0 \
               UBSAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$preload"; do
    check "a leak fails the fuzz stage with $plant in the shell" fuzz_fails "$plant"
  done
else
  check "the compiler builds a libFuzzer target for the fuzz stage's checks" false
fi

# The scripts' options, and a start by a relative path that begins with "-"
# (bash -- -x/scripts/build.sh, where `dirname "$0"` would read "-x/..." as
# its options): a copy of this checkout's scripts in DIR/-x, with a
# CMakeLists.txt of an empty project, an installer that marks the folder it
# runs in and fails (so that run.sh and test.sh stop right after it), and a
# fuzz target in build-fuzz that marks that it ran. Every script is started
# from DIR by its path -x/...
copy=$dir/-x
rm -rf -- "$copy"
mkdir -p -- "$copy/build-fuzz/fuzz"
cp -Rp scripts cmake .ci "$copy/"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(HarnessEmpty NONE)\n' > "$copy/CMakeLists.txt"
printf '#!/bin/sh\n: > "$0.ran"\n' > "$copy/build-fuzz/fuzz/fuzz_stub"
chmod +x "$copy/build-fuzz/fuzz/fuzz_stub"
# from_dash SCRIPT [ARGS...]: the script of the copy started from DIR by the
# path -x/SCRIPT; its output in DIR/dash.out and dash.err, its exit code in rc.
from_dash() {
  local script=$1; shift
  rc=0
  (cd -- "$dir" && exec bash -- "-x/$script" "$@") > "$dir/dash.out" 2> "$dir/dash.err" < /dev/null || rc=$?
}
# The copy's files, their sizes and times.
copy_state() { (cd -- "$copy" && find . -printf '%p %s %T@\n' | sort); }
# answers KIND SCRIPT [ARGS...]: KIND "usage": the script shows its usage and
# exits 0; "refused": it shows the usage on its error output (after what it
# refuses) and exits 2. And it does nothing else: the copy stays as it was.
answers() {
  local kind=$1 before after; shift
  before=$(copy_state)
  from_dash "$@"
  after=$(copy_state)
  case $kind in
    usage) [ $rc = 0 ] && [ ! -s "$dir/dash.err" ] && grep -q '^usage: ' "$dir/dash.out" ;;
    refused) [ $rc = 2 ] && [ ! -s "$dir/dash.out" ] && grep -q '^usage: ' "$dir/dash.err" ;;
  esac || {
    printf '   exit code %s; its output: "%s"; its errors: "%s"\n' "$rc" "$(head -c 300 "$dir/dash.out")" \
      "$(head -c 300 "$dir/dash.err")"
    return 1
  }
  [ "$before" = "$after" ] || { printf '   it changed the copy:\n'; diff <(echo "$before") <(echo "$after") | head -n 5; return 1; }
}
declare -A said_as=([usage]="the usage, and nothing else" [refused]="refused with the usage, and nothing else done")
# The installer's own options, with the installer itself.
while IFS='|' read -r kind args; do
  # shellcheck disable=SC2086
  check "scripts/install-deps.sh $args: ${said_as[$kind]}" answers "$kind" scripts/install-deps.sh $args
done <<'EOF'
usage|--help
usage|-h
refused|--bogus
refused|--help extra
EOF
cat > "$copy/scripts/install-deps.sh" <<'EOS'
#!/bin/sh
: > installer-ran
exit 1
EOS
while IFS='|' read -r kind script args; do
  # shellcheck disable=SC2086
  check "$script $args: ${said_as[$kind]}" answers "$kind" "$script" $args
done <<'EOF'
usage|scripts/build.sh|--help
refused|scripts/build.sh|--bogus
refused|scripts/build.sh|b --bogus
refused|scripts/build.sh|b -G Ninja
usage|scripts/run.sh|--help
usage|scripts/run.sh|-h
refused|scripts/run.sh|--bogus
refused|scripts/run.sh|now
usage|scripts/fuzz.sh|--help
refused|scripts/fuzz.sh|--bogus
refused|scripts/fuzz.sh|help
refused|scripts/fuzz.sh|run 5s
refused|scripts/fuzz.sh|run 5 more
usage|scripts/test.sh|--help
refused|scripts/test.sh|--bogus
refused|scripts/test.sh|-j4
refused|.ci/run|--help
usage|scripts/ci-time.sh|--help
refused|scripts/ci-time.sh|--bogus
refused|scripts/ci-time.sh|--cores
refused|scripts/ci-time.sh|--cores all
refused|scripts/ci-time.sh|--cache
refused|scripts/ci-time.sh|--cold
refused|scripts/ci-time.sh|HEAD main
usage|scripts/selftest-harness.sh|--help
refused|scripts/selftest-harness.sh|--bogus
refused|scripts/selftest-harness.sh|a b
refused|scripts/selftest-harness/stand-in.sh|--help
refused|scripts/selftest-harness/stand-in.sh|
usage|scripts/demo-settings.sh|--help
refused|scripts/demo-settings.sh|--bogus
refused|scripts/demo-settings.sh|only-one
EOF
# Started by a path that begins with "-", each script works in its own
# checkout: build.sh configures the copy into its folder b, fuzz.sh runs the
# copy's target, and run.sh, test.sh and .ci/run run the copy's installer.
in_copy_built() {
  from_dash scripts/build.sh b
  [ $rc = 0 ] && [ -f "$copy/b/CMakeCache.txt" ] \
    || { printf '   exit code %s, no build in the copy\n' "$rc"; tail -n 3 "$dir/dash.err"; return 1; }
}
check "build.sh started by a path that begins with \"-\" builds its own checkout" in_copy_built
in_copy_fuzzed() {
  from_dash scripts/fuzz.sh run 1
  [ $rc = 0 ] && grep -qxF 'fuzz_stub: no crash in 1s' "$dir/dash.out" && [ -e "$copy/build-fuzz/fuzz/fuzz_stub.ran" ] \
    || { printf "   exit code %s, the copy's target did not run\n" "$rc"; return 1; }
}
check "fuzz.sh started by a path that begins with \"-\" runs its own checkout's targets" in_copy_fuzzed
in_copy_installed() {
  rm -f -- "$copy/installer-ran"
  from_dash "$1"
  [ -e "$copy/installer-ran" ] || { printf "   exit code %s, the copy's installer did not run\n" "$rc"; return 1; }
}
for script in scripts/run.sh scripts/test.sh .ci/run; do
  check "$script started by a path that begins with \"-\" runs in its own checkout" in_copy_installed "$script"
done

# How a run ends: scripts/selftest-harness/stand-in.sh is test.sh's own start
# and end around one stage, whose case goes on for minutes unless it is
# ended (hang.cpp). Its test program first starts a stand-in for the device
# simulator: in a session of its own, its parent gone at once, so no
# descendant of the run, as a simulator is once its test program has crashed.
# Every process of a try carries HARNESS_TRY=<key> in its environment, a
# key of this self-test's own (try_key): none may be left when the run has
# ended, nor any stopped; and what another run on the machine started (a
# second clone's self-test, a CI job beside this one) is neither counted nor
# ended.
standin=$PWD/scripts/selftest-harness/stand-in.sh
# run_id: a key that no other run on the machine shares, a process id and
# the time to the microsecond. try_key RUN N: the key of try N of run RUN.
run_id() { printf '%s.%s' "$BASHPID" "${EPOCHREALTIME//[!0-9]/}"; }
try_key() { printf '%s.%s' "$1" "$2"; }
harness_run=$(run_id)
# A try starts from a parent that ignores every signal a run must answer, as
# a CI runner started under nohup ignores HUP, or one started by a service
# manager PIPE, and passes that on to what it starts: the try's own start
# (try_start) sets them as the check needs them, so that a check judges how
# the run answers a signal, not how the self-test was started.
ignore_all=$(IFS=,; printf '%s' "${end_signals[*]}")
# A ccache that holds the summary (which asks it for its counts) when
# HARNESS_SUMMARY_HOLD names a file: it makes that file and waits for
# "<file>.go", for two minutes at most.
mkdir -p "$dir/stub-bin"
cat > "$dir/stub-bin/ccache" <<'EOS'
#!/bin/sh
[ -n "${HARNESS_SUMMARY_HOLD:-}" ] || exit 0
: > "$HARNESS_SUMMARY_HOLD"
n=0
while [ ! -e "$HARNESS_SUMMARY_HOLD.go" ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
EOS
chmod +x "$dir/stub-bin/ccache"
try=0
# try_left KEY: the processes of the try with that key still running
# ("name (pid, state S)").
try_left() {
  local f p line state name out=
  for f in $(grep -lzxF -e "HARNESS_TRY=$1" /proc/[0-9]*/environ 2>/dev/null); do
    p=${f#/proc/}
    p=${p%/environ}
    read -r line 2>/dev/null < "/proc/$p/stat" || continue
    state=${line##*) }
    state=${state%% *}
    [ "$state" != Z ] || continue
    name=${line#*(}
    name=${name%)*}
    out+="${out:+, }$name ($p, state $state)"
  done
  printf '%s' "$out"
}
# end_try KEY: kills every process of the try with that key, so that a try
# that failed (a run that does not take its signal, or does not end) leaves
# nothing for the checks after it, nor for the machine.
end_try() {
  local p
  for p in $(grep -lzxF -e "HARNESS_TRY=$1" /proc/[0-9]*/environ 2>/dev/null | sed -E 's|/proc/([0-9]+)/.*|\1|'); do
    kill -KILL "$p" 2>/dev/null || true
  done
}
# until_true COMMAND...: waits until the command succeeds; false when it has
# not after two minutes (a try that hangs).
until_true() {
  local limit=$((SECONDS + 120))
  until "$@"; do
    [ $SECONDS -lt $limit ] || return 1
    sleep 0.02
  done
}
ended() { ! kill -0 "$1" 2>/dev/null; }
case_started() { [ -e "$1" ] || ended "$2"; }
held_or_ended() {
  local line
  read -r line 2>/dev/null < "/proc/$1/stat" || return 0
  line=${line##*) }
  [ "${line%% *}" = T ] || ended "$2"
}
file_or_ended() { [ -e "$1" ] || ended "$2"; }
# catches PID SIGNAL: the process has a handler of its own for the signal
# (a trap), as /proc shows it; a signal it ignores is not among them.
catches() {
  local key value mask= bit
  bit=$(($(kill -l "$2") - 1))
  while read -r key value; do
    [ "$key" != SigCgt: ] || { mask=$value; break; }
  done 2>/dev/null < "/proc/$1/status"
  [ -n "$mask" ] && (( (16#$mask >> bit) & 1 ))
}
# A try's settings, set for one try and reset after it: how the stand-in is
# started (a command that ends by running its arguments), and more variables
# for its environment. By default every signal is at its default, as a
# shell at a terminal starts a command.
try_start=(env --default-signal)
try_env=()
# run_try SIGNAL [SECOND WHEN]: a try. Once the stage's case has started,
# the run is sent SIGNAL, and then SECOND: "now" (at once), "held" (once the
# case's program is seen stopped, as the run holds what it started while it
# looks for more), "device" (once the device has its TERM) or "summary"
# (while the summary is written). The run must end with the exit code of
# SIGNAL, its summary whole and saying that SIGNAL stopped it, the case not
# gone on to its end, and no process of the try left. SIGNAL "none": the
# case ends by itself, and the run comes to its end and passes.
run_try() {
  local sig=$1 second=${2:-} when=${3:-} mark out pid rc=0 case_pid= left want code bad=0 key
  try=$((try + 1))
  key=$(try_key "$harness_run" "$try")
  mark=$dir/try$try
  out=$dir/try$try.out
  rm -f "$mark" "$mark".*
  local env=(HARNESS_TRY="$key" HARNESS_HANG_MARK="$mark" PATH="$dir/stub-bin:$PATH" "${try_env[@]}")
  [ "$sig" != none ] || env+=(HARNESS_HANG_MS=0)
  [ "$when" != summary ] || env+=(HARNESS_SUMMARY_HOLD="$mark.summary")
  env --ignore-signal="$ignore_all" "${env[@]}" "${try_start[@]}" bash "$standin" "$dir" > "$out" 2>&1 &
  pid=$!
  if ! until_true case_started "$mark" "$pid"; then
    printf '   the case did not start in two minutes\n'
    bad=1
  elif [ ! -e "$mark" ]; then
    printf '   the case never started; the output ends:\n'
    tail -n 5 "$out" | sed 's/^/     /'
    bad=1
  fi
  [ -e "$mark" ] && read -r case_pid _ < "$mark"
  # The run has set its traps before its case starts: it takes the signal
  # this check sends.
  if [ $bad = 0 ] && [ "$sig" != none ] && ! catches "$pid" "$sig"; then
    printf '   the run does not take %s: it was ignored as the run started\n' "$sig"
    bad=1
    end_try "$key"
  fi
  if [ $bad = 0 ] && [ "$sig" != none ]; then
    kill -"$sig" "$pid"
    case $when in
      held) until_true held_or_ended "$case_pid" "$pid" ;;
      device) until_true file_or_ended "$mark.device-term" "$pid" ;;
      summary) until_true file_or_ended "$mark.summary" "$pid" ;;
    esac
    [ -z "$second" ] || kill -"$second" "$pid" 2>/dev/null || true
    [ "$when" != summary ] || : > "$mark.summary.go"
  fi
  if ! until_true ended "$pid"; then
    printf '   the run did not end in two minutes\n'
    bad=1
    end_try "$key"
  fi
  wait "$pid" || rc=$?
  if [ "$sig" = none ]; then
    want="== all stages passed"
    [ $rc = 0 ] || { printf '   it exited with %s\n' "$rc"; bad=1; }
  else
    code=$((128 + $(kill -l "$sig")))
    want="== FAILED: test.sh stopped before its end by signal $sig (exit $code)"
    [ $rc = "$code" ] || { printf '   it exited with %s, not with %s\n' "$rc" "$code"; bad=1; }
  fi
  if [ "$(tail -n 1 "$out")" != "$want" ] || ! grep -q '^== times' "$out" || ! grep -qE '^  total +[0-9]+$' "$out"; then
    printf '   its summary is not whole or does not say how it ended ("%s"); its output ends:\n' "$want"
    tail -n 5 "$out" | sed 's/^/     /'
    bad=1
  fi
  [ "$sig" = none ] || [ ! -e "$mark.end" ] || { printf '   the case went on to its end\n'; bad=1; }
  # The run has ended: what it started has, too (a zombie that the
  # machine's first process has yet to collect has ended).
  left=$(try_left "$key")
  if [ -n "$left" ]; then
    printf '   left running: %s\n' "$left"
    bad=1
    # Not left for the checks after this one, nor for the machine.
    end_try "$key"
  fi
  [ $bad = 0 ]
}
# Every signal whose default is to end a process and that may come from
# outside (not those a fault raises, as SEGV).
for sig in HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF IO PWR; do
  check "$sig sent while a stage's tests run ends the run at once, everything it started with it, and the summary says so" \
    run_try "$sig"
done
check "a run that comes to its end ends a device its test program left running" run_try none
check "a second TERM while the run holds what it started stopped cuts nothing short" run_try TERM TERM held
check "two INTs at once (Ctrl-C pressed twice) cut nothing short" run_try INT INT now
try_env=(HARNESS_DEVICE_HOLDS=1)
check "an INT after the TERM while the run waits for a device that holds its TERM: the device is killed, nothing cut short" \
  run_try TERM INT device
check "the summary names the process it killed" grep -qE "^== still running [0-9]+ s after their TERM, so killed: test_harness_ha[a-z_]* \\([0-9]+\\)$" "$dir/try$try.out"
try_env=()
check "a TERM while the summary is written cuts it not short" run_try INT TERM summary
try_start=(env --default-signal --ignore-signal=INT)
check "INT ends a run started with INT ignored (as a background job)" run_try INT
try_start=(env --default-signal)
try_env=(TMPDIR="$dir/no such folder")
check "TERM ends a run whose TMPDIR is missing" run_try TERM
: > "$dir/a file"
try_env=(TMPDIR="$dir/a file/tmp")
check "TERM ends a run whose TMPDIR cannot be written" run_try TERM
# A file system that is full: a memory file system of one page, filled, in
# a mount namespace of the try's own (where the machine allows one).
mkdir -p "$dir/full"
if unshare -m --propagation private sh -c 'mount -t tmpfs -o size=4k none "$1"' _ "$dir/full" 2>/dev/null; then
  try_start=(unshare -m --propagation private sh -c \
    'mount -t tmpfs -o size=4k none "$1" && { head -c 65536 /dev/zero > "$1/fill"; shift; exec "$@"; }' _ "$dir/full" \
    env --default-signal)
  try_env=(TMPDIR="$dir/full")
  check "TERM ends a run whose TMPDIR is full" run_try TERM
else
  printf 'skipped: TERM ends a run whose TMPDIR is full (no mount namespace of its own here)\n'
fi
try_start=(env --default-signal)
try_env=()
# A process of another run on this machine whose try has the number of the
# next try here: the try neither counts it as its own left running, nor ends it.
other=$(try_key "$(run_id)" "$((try + 1))")
env HARNESS_TRY="$other" sleep 600 &
decoy=$!
carries_key() { grep -qzxF -e "HARNESS_TRY=$other" "/proc/$decoy/environ" 2>/dev/null; }
until_true carries_key
check "a try sees and ends only what it started, not a process of another run's try of the same number" run_try TERM
# It was not ended by the try if it is this TERM that ends it now.
untouched() {
  local rc=0
  kill -TERM "$decoy" 2>/dev/null
  wait "$decoy" 2>/dev/null || rc=$?
  [ $rc = $((128 + $(kill -l TERM))) ] || { printf "   the other run's process had been ended (exit %s)\n" "$rc"; return 1; }
}
check "the other run's process runs on until this self-test ends it" untouched

out=$(stages_done=1; summary 1 2>&1)
check "the summary names the failed stages, and only those" is "$(tail -n 1 <<< "$out")" \
  "== FAILED: ${expect_failed[*]}"
check "the summary shows the unreported cases" \
  grep -qE '^  early +3 ran, +0 passed, +3 failed, +3 unreported, +0 skipped, +0 disabled;' <<< "$out"
check "the summary shows the disabled cases" \
  grep -qE '^  plain +14 ran, +14 passed, +0 failed, +0 unreported, +1 skipped, +4 disabled;' <<< "$out"
check "the summary says why a stage counted nothing" grep -qxE '  option1 +not run: option -E' <<< "$out"

finished=1
printf '== %s of %s checks passed\n' "$((checks - bad))" "$checks"
[ $bad = 0 ]
