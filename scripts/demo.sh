#!/usr/bin/env bash
# Installs what is missing, builds, starts a simulated FlashForth board on a
# pseudo-terminal and starts Korvexterm wired to it. The demo keeps its own settings
# and data inside build/demo: your own settings are never touched.
# KORVEX_DEMO_FLAVOUR=scamp2 or esp32 starts another simulated board, with the processor
# type set to match.
#
# What the install and the build print goes to build/demo-setup.log; it is shown only
# when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${KORVEX_DEMO_FLAVOUR:-arduino}"
case "$flavour" in
  arduino|scamp2|esp32|mecrisp) ;;
  *) echo "demo.sh: KORVEX_DEMO_FLAVOUR is arduino, scamp2, esp32 or mecrisp, not \"$flavour\"" >&2; exit 2 ;;
esac
mkdir -p build
log="$PWD/build/demo-setup.log"
: >"$log"
step() { # step WHAT COMMAND...: runs the command with its output in the log
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "demo.sh: $what failed. The last lines of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}
missing=$(scripts/deps.sh demo --missing)
if [ -n "$missing" ]; then
  echo "Installing the Debian packages the demo needs: $missing"
  step "installing the packages" scripts/deps.sh demo
fi
echo "Building Korvexterm (a few minutes the first time)..."
step "the build" scripts/build.sh korvexterm KorvextermANSIconsole korvex-boardsim

demo="$PWD/build/demo"
mkdir -p "$demo/config/Korvexterm" "$demo/data" "$demo/runtime"
chmod 700 "$demo/runtime"
link="$demo/board"
build/bin/korvex-boardsim --flavour "$flavour" --link "$link" >"$demo/board.out" 2>"$demo/board.err" &
board=$!
trap 'kill $board 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "demo.sh: the simulated board did not start:" >&2; cat "$demo/board.err" >&2; exit 1; }
# This run's port and processor type; everything else the demo had stays.
scripts/demo-settings.sh "$demo/config/Korvexterm" "$flavour" "$link"
echo "Simulated $flavour board on $link. Choose \"Serial Connect\" in Korvexterm."
XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data" XDG_RUNTIME_DIR="$demo/runtime" \
  build/bin/korvexterm
