#!/usr/bin/env bash
# Installs the Debian packages Korvexterm needs to build, run and test
# (as root directly, otherwise through sudo). Packages already present are skipped.
set -euo pipefail
packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libtelnet-dev libsodium-dev
  fonts-liberation2 fonts-dejavu-core
  # the fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # real-window tests and the demo's console window
  xvfb xauth xdotool xterm dbus at-spi2-core python3 python3-pyatspi
  # the install check: desktop entry and AppStream validators, man
  desktop-file-utils appstream man-db
  # a window manager on the test display: pointer clicks and placement as a desktop has them
  openbox x11-utils
  # a network namespace per test when run as root (the console port is fixed)
  iproute2 util-linux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
