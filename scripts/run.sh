#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the device simulator
# and (once built) the launcher bar. The simulator stops when the launcher closes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DVELSTRA_BUILD_TESTS=OFF -DVELSTRA_BUILD_BENCH=OFF
suite=build/suite
"$suite/Tools/devsim" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
if [ -x "$suite/Belvane" ]; then
  "$suite/Belvane"
else
  echo "Device simulator running on 127.0.0.1:10000 (Ctrl+C stops it)."
  wait $sim
fi
