#!/usr/bin/env bash
# stand-in.sh DIR: test.sh in small, for the self-test's checks of how a run
# ends (scripts/selftest-harness.sh): test.sh's own start and end around one
# stage, whose case (label "hang", built in DIR) goes on for minutes.
set -euo pipefail
if [ $# != 1 ] || [[ $1 == -* ]]; then
  echo "usage: bash scripts/selftest-harness/stand-in.sh DIR" >&2
  exit 2
fi
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/../.. ;; *) root=../.. ;; esac
CDPATH= cd -- "$root"
. scripts/test-stages.sh
take_stop_signals "$PWD/scripts/selftest-harness/stand-in.sh" "$@"
dir=$1
times=$dir/stand-in-times
counts_file=$dir/stand-in-counts
: > "$times"
: > "$counts_file"
t0=$(now)
failed=()
stats0=
end_with_script
ctest_stage hang "$dir" -j1 -L hang
stages_done=1
[ ${#failed[@]} = 0 ]
