#!/usr/bin/env bash
# ci-time.sh [--cores LIST] [--cache DIR] [--cold] [--keep] [REV]
# Times a CI run as CI makes it: a fresh clone of REV (default HEAD) in a new
# folder, then `CI=true bash .ci/run` there. test.sh prints each phase's wall
# time, the tests each stage ran, the compiler cache's hits and the slowest
# tests; this adds the machine's cores and load before, during and after, and
# the run's total wall and processor time (user + system of every process the
# run waited for).
#   --cores LIST  pin the run to these cores (taskset -c LIST), e.g. 0,1 for
#                 a two-core machine; nproc then says 2 inside the run
#   --cache DIR   the compiler cache to use (default: the user's, as test.sh)
#   --cold        empty that cache first (only with --cache, so the user's own
#                 cache is never emptied)
#   --keep        keep the clone (default: removed after the run)
# A warm run is a second run with the same --cache: the first filled it from a
# build of the same commit in another folder.
# Example, cold then warm on two cores:
#   bash scripts/ci-time.sh --cores 0,1 --cache /tmp/ci-cache --cold
#   bash scripts/ci-time.sh --cores 0,1 --cache /tmp/ci-cache
# Any other option, an option without its value, or a second REV gets the
# usage, and nothing is done.
set -euo pipefail
usage() {
  echo "usage: bash scripts/ci-time.sh [--cores LIST] [--cache DIR] [--cold] [--keep] [REV]"
  echo "  --cores LIST  pin the run to these cores (taskset -c LIST), e.g. 0,1"
  echo "  --cache DIR   the compiler cache to use (default: the user's)"
  echo "  --cold        empty that cache first (only with --cache)"
  echo "  --keep        keep the clone (default: removed after the run)"
}
refuse() { printf 'ci-time.sh: %s\n' "$1" >&2; usage >&2; exit 2; }
cores="" cache="" cold=0 keep=0 rev=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores)
      [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || refuse "--cores needs a list of cores, such as 0,1 or 2-3"
      cores=$2; shift 2 ;;
    --cache)
      [ $# -ge 2 ] && [ -n "$2" ] || refuse "--cache needs a folder"
      cache=$2; shift 2 ;;
    --cold) cold=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) [ $# = 1 ] || refuse "--help takes nothing beside it"; usage; exit 0 ;;
    -*) refuse "unknown option \"$1\"" ;;
    *) [ -z "$rev" ] || refuse "one REV only, not \"$rev\" and \"$1\""; rev=$1; shift ;;
  esac
done
rev=${rev:-HEAD}
[ $cold = 0 ] || [ -n "$cache" ] || refuse "--cold needs --cache DIR (the user's own cache is never emptied)"
# A cache folder is taken relative to the folder the script was started in.
case $cache in ''|/*) ;; *) cache=$PWD/$cache ;; esac
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
commit=$(git rev-parse --verify --end-of-options "$rev^{commit}")
clone=$(mktemp -d -- "${TMPDIR:-/tmp}/velstra-ci.XXXXXX")
case $clone in /*) ;; *) clone=$PWD/$clone ;; esac
git clone -q -- "$PWD" "$clone"
git -C "$clone" checkout -q "$commit"
if [ -n "$cache" ]; then
  [ $cold = 1 ] && rm -rf -- "$cache"
  mkdir -p -- "$cache"
  export CCACHE_DIR=$cache
fi
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
log=$clone.log
echo "ci-time: commit $commit in $clone (log: $log)"
echo "ci-time: machine $(nproc) cores, run on ${cores:-all}; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
# The machine's load during the run, sampled every 30 s.
( while sleep 30; do cut -d' ' -f1 /proc/loadavg; done ) > "$clone.load" &
sampler=$!
rc=0
# The processor time is the children's, as the shell counts it (in a subshell
# of its own, so it holds only this run).
cpu=$( (cd -- "$clone" && CI=true "${pin[@]}" bash .ci/run > "$log" 2>&1; echo "rc $?"; times) ) || true
rc=$(echo "$cpu" | sed -n 's/^rc //p')
end=$(date +%s)
kill $sampler 2>/dev/null || true
sed -n '/^== times/,$p' "$log"
sort -n "$clone.load" | awk '{v[NR]=$1} END{if (NR) printf "ci-time: load average during the run: median %s, min %s, max %s (%d samples)\n", v[int((NR+1)/2)], v[1], v[NR], NR}'
rm -f -- "$clone.load"
echo "$cpu" | tail -n 1 | awk '
  function sec(t,  m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
  { u = sec($1); s = sec($2); printf "ci-time: processor time %d s (user %d s, system %d s)\n", u + s, u, s }'
echo "ci-time: exit code $rc, total $((end - start)) s ($(( (end - start) / 60 )) min $(( (end - start) % 60 )) s); load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $keep = 1 ] || rm -rf -- "$clone"
exit $rc
