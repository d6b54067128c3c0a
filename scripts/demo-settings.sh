#!/usr/bin/env bash
# demo-settings.sh INI DATA: writes the first settings file (Belvane.ini) of
# the suite that run.sh starts, unless INI exists already: the programs look
# for the device at the simulator on this machine, and the data folders are
# named outright under DATA (DATA/Archive, DATA/Zozer/UserCharts, DATA/Users),
# so that the bar's settings show the folders the starters save into and the
# archive lists.
# Every program reads the file as Windows-1250, or as UTF-8 when it begins
# with the mark EF BB BF: the file is written in Windows-1250 when every
# character of its text has a place there (a folder "zkouška měření"), else
# in UTF-8 with the mark (a folder "città λ"). A data folder whose path no
# line of the file can hold (a line break in it, or bytes that are no UTF-8
# text) is not named, and the script says so: the programs then use their
# own default folders. The file is written under another name and renamed.
set -euo pipefail
usage() { echo "usage: bash scripts/demo-settings.sh INI DATA"; }
if [ $# = 1 ] && { [ "$1" = -h ] || [ "$1" = --help ]; }; then usage; exit 0; fi
if [ $# != 2 ] || [[ $1 == -* ]] || [[ $2 == -* ]]; then
  [ $# = 0 ] || printf 'demo-settings.sh: unknown option or argument "%s"\n' "$*" >&2
  usage >&2
  exit 2
fi
ini=$1 data=$2
[ ! -e "$ini" ] || exit 0
text=$(mktemp -- "$ini.XXXXXX")
trap 'rm -f -- "$text" "$text.out"' EXIT
printf '[Zarvo]\r\nip=127.0.0.1\r\nconnection=TCPIP\r\n' > "$text"
if [[ $data == *[$'\r\n']* ]]; then
  echo "demo-settings.sh: the data folder's path holds a line break, which no line of $ini can hold; the programs use their own default folders." >&2
elif ! printf '%s' "$data" | iconv -f UTF-8 -t UTF-8 > /dev/null 2>&1; then
  echo "demo-settings.sh: the data folder's path is no UTF-8 text, which the programs cannot name; they use their own default folders." >&2
else
  printf '[DataPath]\r\nFolder=%s/Archive\r\nZozer=%s/Zozer/UserCharts\r\nUsers=%s/Users\r\n' \
    "$data" "$data" "$data" >> "$text"
fi
if ! iconv -f UTF-8 -t WINDOWS-1250 < "$text" > "$text.out" 2> /dev/null; then
  { printf '\357\273\277'; cat -- "$text"; } > "$text.out"
fi
mv -f -- "$text.out" "$ini"
