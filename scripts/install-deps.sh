#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the suite needs.
set -euo pipefail
PKGS=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
      qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
      libusb-dev libbluetooth-dev libminizip-dev zlib1g-dev xvfb
      fonts-dejavu-core)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
