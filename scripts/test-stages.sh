# The test stages' shared parts, sourced by scripts/test.sh and by the
# harness's self-test (scripts/selftest-harness.sh): a stage's ctest run and
# its case counts, the sanitizers' settings of a stage, the phases' times and
# the summary at the end.
# The caller sets times, counts_file (files), t0 and stats0, keeps failed=()
# and sets stages_done=1 once it has come through every stage.

# A stage leaves out only the cases its caller names for it (as the ASan
# stage does, VELSTRA_TEST_EXCLUDE=... ctest_stage ...): an exclusion left
# exported in the shell that started the script would narrow every stage.
unset VELSTRA_TEST_EXCLUDE

now() { date +%s; }

# The signals that end a run before its end: a runner's cancel (TERM or INT,
# and the second one it sends), Ctrl-C and Ctrl-\, a terminal that closes
# (HUP), an output that closes (PIPE), and the others whose default is to end
# a process and that may come from outside (alarms, limits, the user's own).
end_signals=(HUP INT QUIT PIPE ALRM TERM USR1 USR2 XCPU XFSZ VTALRM PROF IO PWR)
# Seconds a process of the run has, once the run ends, to end on its TERM
# before it is killed.
end_grace=5

# take_stop_signals SCRIPT [ARGS...]: bash can trap no signal that was
# ignored as it started, and a non-interactive shell starts its background
# jobs with INT and QUIT ignored: a run started so would go on through a
# Ctrl-C or a runner's INT. Such a run starts SCRIPT again in its own place
# (the same process, before it has started anything) with the two at their
# defaults. Any other signal ignored as the run started was ignored on
# purpose (HUP under nohup) and stays so: the run goes on through it.
take_stop_signals() {
  if [ -n "${VELSTRA_SIGNALS_TAKEN:-}" ]; then
    unset VELSTRA_SIGNALS_TAKEN
    return 0
  fi
  local key value ignored=0
  while read -r key value; do
    [ "$key" != SigIgn: ] || { ignored=$value; break; }
  done 2>/dev/null < "/proc/$$/status"
  # INT is signal 2 and QUIT 3: bits 1 and 2 of the mask.
  (( (16#$ignored >> 1) & 3 )) || return 0
  env --default-signal=INT,QUIT true 2>/dev/null || return 0
  exec env --default-signal=INT,QUIT VELSTRA_SIGNALS_TAKEN=1 bash "$@"
}

# in_hand COMMAND...: runs a command as the script's work in hand, and waits
# for it. bash runs a trap only once the command in the foreground has ended,
# so a TERM or INT sent to the script's own process (as a runner that cancels
# a job sends it) would wait for a whole build or stage; a wait for a child
# ends at once on it, and the trap then ends the child with all it started
# (end_run). The child takes INT and QUIT as a command in the foreground
# does (bash would have a child of its own in the background ignore them).
in_hand() {
  ( trap - INT QUIT; "$@" ) &
  local pid=$! rc=0
  wait "$pid" || rc=$?
  return $rc
}

# run_processes: sets run_found (process id -> its start time) to the
# processes of the run as they are now: the script's descendants, and every
# process whose environment carries the run's mark (VELSTRA_RUN, set by
# end_with_script). Such a process is no descendant once its parent has ended
# (a simulator left by a test program that crashed, a program started to
# outlive its parent), and may sit in a process group and session of its own.
# A zombie has ended already. Only /proc is read: no file is made, and the
# one program started (grep, without the mark) has ended before the look.
run_processes() {
  local f line p more IFS=$' \t\n'
  local -A parent=() start=() want=([$$]=1)
  if [ -n "${VELSTRA_RUN:-}" ]; then
    for f in $(env -u VELSTRA_RUN grep -lzxF -e "VELSTRA_RUN=$VELSTRA_RUN" /proc/[0-9]*/environ 2>/dev/null); do
      p=${f#/proc/}
      want[${p%/environ}]=1
    done
  fi
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null < "$f" || continue
    # The fields after the program's name (which may hold spaces and ")"):
    # the state, the parent, ..., the start time 20th.
    # shellcheck disable=SC2086
    set -- ${line##*) }
    [ "$1" != Z ] || continue
    p=${f#/proc/}
    p=${p%/stat}
    parent[$p]=$2 start[$p]=${20}
  done
  more=1
  while [ $more = 1 ]; do
    more=0
    for p in "${!parent[@]}"; do
      if [ -z "${want[$p]:-}" ] && [ -n "${want[${parent[$p]}]:-}" ]; then want[$p]=1 more=1; fi
    done
  done
  run_found=()
  for p in "${!want[@]}"; do
    [ "$p" = $$ ] || [ -z "${start[$p]:-}" ] || run_found[$p]=${start[$p]}
  done
}
# running PID START: true while the process runs (a zombie has ended) and is
# the one that started at START, not another that got its id since.
running() {
  local line start=$2 IFS=$' \t\n'
  read -r line 2>/dev/null < "/proc/$1/stat" || return 1
  # shellcheck disable=SC2086
  set -- ${line##*) }
  [ "$1" != Z ] && [ "${20}" = "$start" ]
}
# clock_ms: sets now_ms to the time in milliseconds.
clock_ms() {
  local t=${EPOCHREALTIME//[!0-9]/}
  now_ms=$((10#$t / 1000))
}

# end_started: ends whatever the run started and is still running
# (run_processes): background jobs, a build or a stage's tests in hand, and
# all they started. Every process is stopped as it is found, before its own
# children are looked for, so that none starts another meanwhile (ctest
# starts the next test as one ends); only when a look finds no new one are
# all sent TERM and let go, each then taking it at once, as with a signal to
# the whole group. It then waits until all have ended, ending too any that
# one starts as it ends; one still running end_grace seconds after its TERM
# (it ignores TERM, or holds it for a minute) is killed, and named. None is
# left stopped.
end_started() {
  local -A held=()
  local p rounds=0 new left killed= line now_ms deadline
  while [ $rounds -lt 1000 ]; do
    rounds=$((rounds + 1))
    run_processes
    new=()
    for p in "${!run_found[@]}"; do
      [ "${held[$p]:-}" = "${run_found[$p]}" ] || { held[$p]=${run_found[$p]}; new+=("$p"); }
    done
    [ ${#new[@]} -gt 0 ] || break
    kill -STOP "${new[@]}" 2>/dev/null
  done
  [ ${#held[@]} -gt 0 ] || return 0
  left=()
  for p in "${!held[@]}"; do running "$p" "${held[$p]}" && left+=("$p"); done
  [ ${#left[@]} = 0 ] || { kill -TERM "${left[@]}"; kill -CONT "${left[@]}"; } 2>/dev/null
  clock_ms
  deadline=$((now_ms + end_grace * 1000))
  while :; do
    run_processes
    new=()
    for p in "${!run_found[@]}"; do
      [ "${held[$p]:-}" = "${run_found[$p]}" ] || { held[$p]=${run_found[$p]}; new+=("$p"); }
    done
    [ ${#new[@]} = 0 ] || { kill -TERM "${new[@]}"; kill -CONT "${new[@]}"; } 2>/dev/null
    left=()
    for p in "${!held[@]}"; do running "$p" "${held[$p]}" && left+=("$p"); done
    [ ${#left[@]} -gt 0 ] || break
    clock_ms
    if [ "$now_ms" -ge "$deadline" ]; then
      # Killed once; a process that a kill does not end at once (it waits
      # on a device) is not waited for longer than its TERM was.
      [ -z "$killed" ] || break
      for p in "${left[@]}"; do
        read -r line 2>/dev/null < "/proc/$p/stat" || continue
        line=${line#*(}
        killed+="${killed:+, }${line%)*} ($p)"
      done
      kill -KILL "${left[@]}" 2>/dev/null
      kill -CONT "${left[@]}" 2>/dev/null
      deadline=$((now_ms + end_grace * 1000))
    fi
    sleep 0.05 2>/dev/null
  done
  [ -z "$killed" ] || printf '== still running %s s after their TERM, so killed: %s\n' "$end_grace" "$killed"
  return 0
}
# end_with_script: the script ends at once on a signal of end_signals, and
# whatever it started with it; the summary is printed as it ends, whatever
# its end, and says which signal ended it. Every process the script starts
# from here on carries the run's mark (run_processes).
end_with_script() {
  local s
  VELSTRA_RUN="$$.${EPOCHREALTIME//[!0-9]/}"
  export VELSTRA_RUN
  for s in "${end_signals[@]}"; do
    end_code[$s]=$((128 + $(kill -l "$s")))
    # shellcheck disable=SC2064
    trap "stop_on $s" "$s"
  done
  ended_by= ending=
  # env starts a program with signals blocked since coreutils 8.31.
  end_blocks=0
  ! env --block-signal=INT true 2>/dev/null || end_blocks=1
  trap 'end_run $?' EXIT
}
declare -A end_code=()
# This file, for the ending (end_run).
case ${BASH_SOURCE[0]} in
  /*) stages_script=${BASH_SOURCE[0]} ;;
  *) stages_script=$PWD/${BASH_SOURCE[0]} ;;
esac
# stop_on SIGNAL: the script was sent SIGNAL, and ends (end_run) with its
# exit code, 128 + the signal's number.
stop_on() {
  trap '' "${end_signals[@]}"
  [ -n "${ended_by:-}" ] || ended_by=$1
  end_run "${end_code[$1]}"
  exit "${end_code[$1]}"
}
# end_run STATUS: the script's end, however it comes: from its last command,
# a failed one (set -e), or a signal (stop_on). From its first step on, the
# signals that would end the script are ignored, so that a second one (a
# runner's cancel and then its second signal, Ctrl-C pressed twice) cuts
# neither the ending of what the script started nor the summary short. It
# runs once: a signal that comes as the script starts to exit, before the
# exit's end_run has taken its first step, runs it there (stop_on), and the
# exit's end_run finds it done.
# The ending itself (end_started, summary) runs in the same process, started
# again (exec) with those signals blocked: bash 5.2, while it waits for a
# command it started, can take an INT that arrives as it sets up that wait
# as its own and send itself INT again for ever, also when INT is ignored,
# and the ending starts commands. Blocked, a signal is not even delivered.
end_run() {
  trap '' "${end_signals[@]}"
  [ -z "${ending:-}" ] || return 0
  ending=1
  local IFS=,
  [ "${end_blocks:-0}" = 0 ] || exec env --block-signal="${end_signals[*]}" bash -c '. "$0" && end_blocked "$@"' \
    "$stages_script" "$1" "${ended_by:-}" "${stages_done:-0}" "$times" "$counts_file" "$t0" "${stats0:-}" \
    "$end_grace" ${failed[@]+"${failed[@]}"}
  set +eu
  end_started
  summary "$1"
}
# end_blocked STATUS ENDED_BY STAGES_DONE TIMES COUNTS_FILE T0 STATS0 GRACE [FAILED...]:
# the ending, with the script's state as end_run handed it over (each failed
# stage an argument of its own).
end_blocked() {
  local status=$1
  ended_by=$2 stages_done=$3 times=$4 counts_file=$5 t0=$6 stats0=$7 end_grace=$8
  shift 8
  failed=("$@")
  end_started
  summary "$status"
  exit "$status"
}
# phase NAME START: records a phase that ran from START until now.
phase() { printf '%s|%s|%s\n' "$1" "$2" "$(now)" >> "$times"; }

# stage_counts DIR: the test cases of the stage whose ctest log is
# DIR/ctest.log, as "ran|passed|failed|unreported|skipped|runs|failed runs|disabled",
# and after it, one line per run whose cases did not all report.
# A CTest test is a run of a few cases of one program (cmake/VelstraTestRuns.cmake,
# whose manifests DIR/test-runs/*.txt name each run's cases and report): the
# cases are counted from the runs' gtest reports. A case given to a run that
# its report does not hold (the run crashed, could not start, or its program
# ended part-way, whatever its exit code; a report cut short or empty holds
# none) is unreported, and counted as failed. A disabled case (DISABLED_...,
# */DISABLED_*) is not run by gtest: it is counted apart, not among the ran.
# The log must hold as many results as ctest's closing line says it ran
# ("... out of N"; a log without that line holds no count): a log that lost
# lines (cut short by a full disk, or truncated by another run in the same
# folder while tee went on) is no count, and fails.
stage_counts() {
  local dir=$1 said results
  said=$({ grep -aE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$' "$dir/ctest.log" || true; } \
    | tail -n 1 | sed -E 's/.* out of //')
  results=$({ grep -acE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: ' "$dir/ctest.log" || true; })
  if [ "$said" != "${results:-0}" ]; then
    printf "%s is not whole: %s results, ctest's closing line says %s\n" "$dir/ctest.log" "${results:-0}" "${said:-nothing}"
    return 1
  fi
  { grep -ahE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: ' "$dir/ctest.log" || true; } \
    | sed -E 's/.*Test +#[0-9]+: ([^ ]+) [ .]*(\**[A-Za-z]+).*/\1|\2/' \
    | awk -F'|' '
        FNR == NR { cases[$1] = $2; report[$1] = $3; next }
        {
          runs++
          if ($2 != "Passed") runfails++
          if (!($1 in cases)) {   # a test of its own, not a program'"'"'s run
            total++
            if ($2 == "Passed") passed++; else failed++
            next
          }
          n = cases[$1]; f = report[$1]; t = -1; fl = 0; dis = 0; sk = 0; whole = 0
          while ((getline line < f) > 0) {
            if (t < 0 && match(line, /<testsuites tests="[0-9]+" failures="[0-9]+" disabled="[0-9]+" errors="[0-9]+"/)) {
              split(substr(line, RSTART, RLENGTH), a, "\"")
              t = a[2]; fl = a[4] + a[8]; dis = a[6]
            }
            sk += gsub(/result="skipped"/, "", line)
            if (line ~ /<\/testsuites>/) whole = 1
          }
          close(f)
          # A report without its end was cut short: none of its cases count.
          if (t < 0 || !whole) { t = 0; fl = 0; dis = 0; sk = 0 }
          # Cases given to the run that its report does not hold.
          if (t < n) { lost += n - t; short[$1] = t " of " n }
          total += t - dis + (t < n ? n - t : 0)
          passed += t - dis - fl
          failed += fl + (t < n ? n - t : 0)
          skipped += sk; disabled += dis
        }
        END {
          printf "%d|%d|%d|%d|%d|%d|%d|%d\n", total, passed, failed, lost, skipped, runs, runfails, disabled
          for (r in short) print "  " r ": " short[r] " cases reported"
        }
      ' <(cat "$dir"/test-runs/*.txt 2>/dev/null) -
}

# stage_option_refused OPTION...: prints the first ctest option a stage does
# not take and succeeds, if there is one. A stage picks its runs by label
# only: -L and -LE (--label-regex, --label-exclude), each with its pattern as
# the next word; besides those it takes -j N (-jN, --parallel N) and
# --timeout N. Every other word is refused, in whatever spelling: a name or
# number pattern (-R, -E, -I, -U, --tests-regex=..., --tests-from-file, ...)
# would leave out unseen a program that cannot run (it carries its labels on
# the test that stands for it, but not its runs' names), and part of a run's
# suites with it; --rerun-failed, -N, --stop-on-failure, --repeat, a preset
# or another --test-dir change which runs ctest runs, or how a failed one
# counts; ctest ignores a joined -Lx or --label-regex=x, so the stage would
# run every label. A pattern that starts with "-" and a count that is not a
# number are refused too: ctest versions differ on whether they take such a
# word as the value or as an option of its own.
stage_option_refused() {
  while [ $# -gt 0 ]; do
    case $1 in
      -j[0-9]*)
        [[ $1 =~ ^-j[0-9]+$ ]] || { printf '%s\n' "$1"; return 0; } ;;
      -j|--parallel|--timeout)
        [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || { printf '%s\n' "$1"; return 0; }
        shift ;;
      -L|--label-regex|-LE|--label-exclude)
        [ $# -ge 2 ] && [[ $2 != -* ]] || { printf '%s\n' "$1"; return 0; }
        shift ;;
      *) printf '%s\n' "$1"; return 0 ;;
    esac
    shift
  done
  return 1
}

# stage_ctest STATUSFILE DIR [ctest options...]: ctest in DIR, its output
# shown and kept in DIR/ctest.log; the exit codes of ctest and of the log's
# writing go to STATUSFILE.
stage_ctest() {
  local stfile=$1 dir=$2; shift 2
  (cd "$dir" && exec ctest --no-tests=error --output-on-failure "$@") 2>&1 | tee "$dir/ctest.log"
  printf '%s %s\n' "${PIPESTATUS[@]}" > "$stfile"
}

# ctest_stage NAME DIR [ctest options...]: runs the tests of DIR, keeping the
# log, and records how many test cases ran, passed, failed, never reported
# and were skipped by the test itself or disabled (stage_counts). The stage
# fails when ctest fails, when any case failed or went unreported, when its
# cases cannot be counted (its log could not be written whole), when the
# reports of an earlier run cannot be removed first, or when it is given an
# option other than -j, -L, -LE or --timeout (stage_option_refused); it never
# stops the caller.
ctest_stage() {
  local name=$1 dir=$2 rc=0 logrc=0 st=() refused; shift 2
  if refused=$(stage_option_refused "$@"); then
    printf '== %s: a stage picks its runs by label (-L, -LE), not by "%s"\n' "$name" "$refused"
    printf '%s|not run: option %s\n' "$name" "$refused" >> "$counts_file"
    failed+=("$name")
    return 0
  fi
  # An earlier run's report would stand for a run that ends early this time.
  rm -rf "$dir/test-results" "$dir/ctest.log" 2>/dev/null || true
  if [ -e "$dir/test-results" ] || [ -e "$dir/ctest.log" ]; then
    printf '== %s: the reports and log of an earlier run in %s could not be removed\n' "$name" "$dir"
    printf '%s|not run: earlier reports left\n' "$name" >> "$counts_file"
    failed+=("$name")
    return 0
  fi
  # ctest and its log, as the work in hand (in_hand): a signal to the script
  # ends the stage at once. The two exit codes come back through a file in
  # the stage's folder (not in TMPDIR, which may be missing or full).
  local stfile=$dir/ctest.status
  rm -f "$stfile" 2>/dev/null || true
  in_hand stage_ctest "$stfile" "$dir" "$@" || true
  read -r -a st 2>/dev/null < "$stfile" || st=()
  rm -f "$stfile" 2>/dev/null || true
  rc=${st[0]:-1} logrc=${st[1]:-1}
  local out counts fails cst=0
  out=$(stage_counts "$dir" 2>&1) || cst=$?
  counts=$(head -n 1 <<< "$out")
  if [ "$logrc" != 0 ] || [ $cst != 0 ] || [[ ! $counts =~ ^[0-9]+(\|[0-9]+){7}$ ]]; then
    printf '== %s: the test cases could not be counted: %s\n' "$name" "$out"
    [ "$logrc" = 0 ] || printf '== %s: %s could not be written whole\n' "$name" "$dir/ctest.log"
    printf '%s|not counted\n' "$name" >> "$counts_file"
    failed+=("$name")
    return 0
  fi
  if [ "$(wc -l <<< "$out")" -gt 1 ]; then
    printf '== %s: runs whose cases did not all report (their output: ctest -R NAME -V in %s)\n' "$name" "$dir"
    tail -n +2 <<< "$out" | sort
  fi
  printf '%s|%s\n' "$name" "$counts" >> "$counts_file"
  fails=$(cut -d'|' -f3 <<< "$counts")
  if [ $rc != 0 ] || [ "$fails" != 0 ]; then failed+=("$name"); fi
  return 0
}

# sanitizer_stage KIND NAME DIR [ctest options...]: ctest_stage for a build
# instrumented with the sanitizers of KIND: "address" (ASan, its leak checker
# and UBSan) or "thread" (TSan), with their settings.
# The ASan runtime takes its options from ASAN_OPTIONS, LSAN_OPTIONS and
# UBSAN_OPTIONS, the TSan runtime from TSAN_OPTIONS and UBSAN_OPTIONS, and
# each of these also sets the options they all share:
# LSAN_OPTIONS=exitcode=0 or detect_leaks=0, and UBSAN_OPTIONS=exitcode=0 just
# as well, left in the shell that started the script, would let a leak pass
# the ASan stage, and UBSAN_OPTIONS=exitcode=0 a race the TSan stage. So a
# stage sets every one its runtime reads, to its own settings or to none (the
# runtime's defaults), whatever that shell holds. The rest of what the
# runtimes read changes no verdict: the symbolizer's path (ASAN_, UBSAN_,
# TSAN_SYMBOLIZER_PATH) only names a report's frames, ASAN_ACTIVATION_OPTIONS
# is read only by a runtime told to start deactivated (ASAN_OPTIONS, set
# here, does not), and SANCOV_OPTIONS only by coverage dumps; the other
# sanitizers' variables (TSAN_OPTIONS in the ASan build, ASAN_OPTIONS and
# LSAN_OPTIONS in the TSan build, MSAN_OPTIONS, ...) by no runtime of the build.
# A library the shell preloads (LD_PRELOAD) goes into every program the stage
# starts and can answer the runtimes' own hooks: one that says the leak
# checker is turned off passes every leak. A stage preloads nothing.
sanitizer_stage() {
  local kind=$1; shift
  case $kind in
    address)
      # The leak checker's own record of a thread's dynamic TLS is wrong for a
      # library that Qt loads with an image plug-in (libjpeg's thread-local
      # flag): scanning it crashes the checker after every test has passed
      # ("Tracer caught signal 11"). Without that record only such libraries'
      # thread-local blocks go unscanned.
      ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS= \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LD_PRELOAD= \
        ctest_stage "$@" ;;
    thread)
      # Qt is not instrumented and its locks and thread pools sync through
      # futexes the checker cannot see: memory handed between Qt's own threads
      # would show as races of Qt's allocations. Accesses made for Qt's code are
      # left out; ours are all seen.
      UBSAN_OPTIONS= LD_PRELOAD= \
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
        ctest_stage "$@" ;;
    *)
      printf '== %s: no sanitizers named "%s"\n' "$1" "$kind"
      printf '%s|not run: sanitizers %s\n' "$1" "$kind" >> "$counts_file"
      failed+=("$1") ;;
  esac
  return 0
}

cache_dir=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velstra-ccache}
ccache_stats() {
  command -v ccache >/dev/null || return 0
  CCACHE_DIR=$cache_dir ccache --print-stats 2>/dev/null \
    | awk '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2} $1=="cache_miss"{m+=$2} END{print h+0, m+0}'
}

# summary STATUS: the phases' times, the stages' case counts, the compiler
# cache's hits and the slowest runs; then the failed stages, or "all stages
# passed" when none failed and the script, exiting with STATUS, came through
# every stage (stages_done=1).
summary() {
  local status=${1:-0}
  set +eu
  local end; end=$(now)
  echo
  printf '== times (wall, seconds; %s cores; load average %s)\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  while IFS='|' read -r name s e; do
    printf '  %-26s %5d  (from %d to %d s)\n' "$name" $((e - s)) $((s - t0)) $((e - t0))
  done < "$times"
  printf '  %-26s %5d\n' total $((end - t0))
  echo "== test cases per stage (ran = passed + failed; unreported: their run crashed, could not start or ended part-way, counted as failed; skipped: by the test itself, among the passed; disabled: not run, not among the ran)"
  while IFS='|' read -r name total passed fails lost skipped runs runfails disabled; do
    # A stage that counted nothing says why ("build failed", "not counted", "not run: ...").
    if [[ ! $total =~ ^[0-9]+$ ]]; then printf '  %-12s %s\n' "$name" "$total"; continue; fi
    printf '  %-12s %5s ran, %5s passed, %4s failed, %4s unreported, %3s skipped, %3s disabled; %4s runs, %3s failed\n' \
      "$name" "$total" "$passed" "$fails" "${lost:-0}" "${skipped:-0}" "${disabled:-0}" "${runs:-0}" "${runfails:-0}"
  done < "$counts_file"
  local s1; s1=$(ccache_stats)
  if [ -n "$stats0" ] && [ -n "$s1" ]; then
    set -- $stats0 $s1
    local hits=$(($3 - $1)) misses=$(($4 - $2))
    printf '== compiler cache: %s hits, %s misses (%s)\n' "$hits" "$misses" "$cache_dir"
  fi
  for log in build build-asan build-tsan; do
    [ -f "$log/ctest.log" ] || continue
    printf '== slowest runs of %s\n' "$log"
    grep -E 'Test +#[0-9]+: ' "$log/ctest.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' \
      | sort -rn | head -10 | awk '{printf "  %8.2f s  %s\n", $1, $2}'
  done
  local stopped=
  if [ -n "${ended_by:-}" ]; then
    stopped="test.sh stopped before its end by signal $ended_by (exit $status)"
  elif [ "${stages_done:-0}" != 1 ]; then
    stopped="test.sh stopped before its end (exit $status)"
  fi
  if [ ${#failed[@]} -gt 0 ] && [ -n "$stopped" ]; then
    printf '== FAILED: %s; %s\n' "${failed[*]}" "$stopped"
  elif [ ${#failed[@]} -gt 0 ]; then
    printf '== FAILED: %s\n' "${failed[*]}"
  elif [ -n "$stopped" ] || [ "$status" != 0 ]; then
    printf '== FAILED: %s\n' "${stopped:-test.sh exited with $status}"
  else
    echo "== all stages passed"
  fi
}
