#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the device simulator
# and the launcher bar. The suite runs with settings of its own under
# build/demo/ (your own ~/.config and ~/.local/share stay untouched), where
# Belvane.ini points the programs at the simulator on this machine. The
# simulator stops when the bar ends.
# It takes no option: -h or --help shows the usage, any other word gets it
# and nothing else is done.
set -euo pipefail
usage() { echo "usage: bash scripts/run.sh   (DEVSIM_PORT=N: the simulator's port, by default 10000)"; }
if [ $# -gt 0 ]; then
  if [ $# = 1 ] && { [ "$1" = -h ] || [ "$1" = --help ]; }; then usage; exit 0; fi
  printf 'run.sh: unknown option or argument "%s"\n' "$1" >&2
  usage >&2
  exit 2
fi
# The checkout's root, whatever path the script was started by (also one
# that begins with "-"); CDPATH is not searched.
case $0 in */*) root=${0%/*}/.. ;; *) root=.. ;; esac
CDPATH= cd -- "$root"
bash scripts/install-deps.sh
# The same build folder and options as test.sh (build.sh fixes them), so
# neither script undoes the other's build; only what the suite needs to start
# is built here (the tests and benchmarks come with test.sh).
bash scripts/build.sh build -- suite
suite=build/suite
port=${DEVSIM_PORT:-10000}
simlog=build/devsim.log
"$suite/Tools/devsim" --port "$port" > "$simlog" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# Wait until the simulator listens; when it cannot, say why and stop.
for _ in $(seq 300); do
  grep -q "listening on" "$simlog" && break
  if ! kill -0 "$sim" 2>/dev/null; then
    cat "$simlog" >&2
    if grep -q "Address already in use" "$simlog"; then
      echo "run.sh: port $port is taken, perhaps by a simulator that is still running." >&2
      echo "run.sh: stop that program, or use another port: DEVSIM_PORT=10001 bash scripts/run.sh" >&2
    else
      echo "run.sh: the device simulator did not start (see above)." >&2
    fi
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "listening on" "$simlog"; then
  echo "run.sh: the device simulator did not start within 30 s (its log: $simlog)." >&2
  exit 1
fi
if [ -x "$suite/Belvane" ]; then
  demo=$PWD/build/demo
  export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/Velstra"
  ini=$XDG_DATA_HOME/Velstra/Belvane.ini
  # The first settings: the simulator, and the data folders under
  # build/suite/Data named outright, in the encoding the programs read
  # (scripts/demo-settings.sh); a file that exists stays as it is.
  bash scripts/demo-settings.sh "$ini" "$PWD/$suite/Data"
  if [ "$port" != 10000 ]; then
    echo "run.sh: the programs look for the device on port 10000; the simulator is on $port." >&2
  fi
  echo "Device simulator on 127.0.0.1:$port (log: $simlog); the suite's settings: $ini"
  "$suite/Belvane"
elif [ -x "$suite/Starter/Pivotra" ]; then
  # Until the launcher exists: the starter's window against the simulator.
  "$suite/Starter/Pivotra" --host 127.0.0.1 --port "$port"
else
  "$suite/Tools/loadmenu" --host 127.0.0.1 --port "$port" || true
  echo "Device simulator running on 127.0.0.1:$port, its log in $simlog (Ctrl+C stops it)."
  wait $sim
fi
