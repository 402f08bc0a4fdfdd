#!/usr/bin/env bash
# Installs the Debian packages Korvexterm needs (as root directly, otherwise through
# sudo). Packages already present are skipped.
# Usage: scripts/deps.sh [demo|all] [--missing]
#   demo       what building and running the demo needs
#   all        that and what the tests, the sanitizer and fuzz runs need (the default)
#   --missing  print the packages that would be installed, install nothing
set -euo pipefail
# Building and running Korvexterm, its console program and the simulated board.
demo_packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libtelnet-dev libsodium-dev
  fonts-liberation2 fonts-dejavu-core
  # the console program's window
  xterm
)
# Only for the tests.
test_packages=(
  # the fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # real-window tests
  xvfb xauth xdotool dbus at-spi2-core python3 python3-pyatspi
  # the install check: desktop entry and AppStream validators, man
  desktop-file-utils appstream man-db
  # a window manager on the test display: pointer clicks and placement as a desktop has them
  openbox x11-utils
  # a network namespace per test when run as root (the console port is fixed)
  iproute2 util-linux
)
set_name=all list_only=0
for a in "$@"; do
  case "$a" in
    demo|all) set_name=$a ;;
    --missing) list_only=1 ;;
    *) echo "usage: $0 [demo|all] [--missing]" >&2; exit 2 ;;
  esac
done
packages=("${demo_packages[@]}")
[ "$set_name" = all ] && packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$list_only" -eq 1 ]; then
  [ ${#missing[@]} -eq 0 ] || echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
