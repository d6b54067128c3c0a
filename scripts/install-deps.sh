#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the suite needs.
# It takes no option: -h or --help shows the usage, any other word gets it
# and nothing is installed.
set -euo pipefail
usage() { echo "usage: bash scripts/install-deps.sh"; }
if [ $# -gt 0 ]; then
  if [ $# = 1 ] && { [ "$1" = -h ] || [ "$1" = --help ]; }; then usage; exit 0; fi
  printf 'install-deps.sh: unknown option or argument "%s"\n' "$1" >&2
  usage >&2
  exit 2
fi
# iputils-ping and xdg-utils are what the programs run themselves: the settings
# dialog's ping window and the bar's web button (xdg-open).
PKGS=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
      qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
      libusb-dev libbluetooth-dev libminizip-dev zlib1g-dev libsodium-dev xvfb
      fonts-dejavu-core locales
      fonts-liberation poppler-utils
      ccache lld qt6-translations-l10n
      iputils-ping xdg-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# No prompts: the script also runs without a terminal (CI).
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
# A locale with a decimal comma (Czech), so that the tests of number texts
# that must not follow the user's locale run instead of being skipped.
if ! locale -a 2>/dev/null | grep -qiE '^cs_CZ\.utf-?8$'; then
  if grep -qE '^#? *cs_CZ\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i -E 's/^# *(cs_CZ\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  else
    echo 'cs_CZ.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
