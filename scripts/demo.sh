#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated FlashForth board on a
# pseudo-terminal and starts Korvexterm wired to it. The demo keeps its own settings
# and data inside build/demo: your own settings are never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
flavour="${KORVEX_DEMO_FLAVOUR:-arduino}"
demo="$PWD/build/demo"
mkdir -p "$demo/config/Korvexterm" "$demo/data" "$demo/runtime"
chmod 700 "$demo/runtime"
link="$demo/board"
build/bin/korvex-boardsim --flavour "$flavour" --link "$link" >"$demo/board.out" 2>"$demo/board.err" &
board=$!
trap 'kill $board 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
# Point the serial settings at the simulated board; keep everything else the demo had.
ini="$demo/config/Korvexterm/ComPort1.ini"
if ! grep -qs "^Port=$link" "$ini"; then
  cat >"$ini" <<INI
[HKEY_LOCAL_MACHINE\\Software\\Korvex\\ComPort1]
Port=$link
BaudRate=115200
StopBits=1
DataBits=8
Parity=None
FlowControl=None
INI
fi
echo "Simulated $flavour board on $link. Choose \"Serial Connect\" in Korvexterm."
XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_RUNTIME_DIR="$demo/runtime" \
  build/bin/korvexterm
