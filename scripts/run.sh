#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the device simulator
# and the launcher bar. Until the launcher exists, it runs the start-up task
# once against the simulator (tools/loadmenu) so the device road can be seen,
# and keeps the simulator running. The simulator stops when this script ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DVELSTRA_BUILD_TESTS=OFF -DVELSTRA_BUILD_BENCH=OFF
suite=build/suite
port=${DEVSIM_PORT:-10000}
"$suite/Tools/devsim" --port "$port" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 1
if [ -x "$suite/Belvane" ]; then
  "$suite/Belvane"
elif [ -x "$suite/Starter/Pivotra" ]; then
  # Until the launcher exists: the starter's window against the simulator.
  "$suite/Starter/Pivotra" --host 127.0.0.1 --port "$port"
else
  "$suite/Tools/loadmenu" --host 127.0.0.1 --port "$port" || true
  echo "Device simulator running on 127.0.0.1:$port (Ctrl+C stops it)."
  wait $sim
fi
