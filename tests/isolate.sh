#!/usr/bin/env bash
# Runs one test in a home of its own: settings, data and runtime folders are fresh
# and removed afterwards, so a test never sees the user's own settings or another test's.
# As root it also runs in a network namespace of its own (loopback only): the console's
# fixed TCP port then belongs to this test alone, whatever else runs on the machine
# (a user's own console, another checkout's tests).
set -u
if [ "$(id -u)" -eq 0 ] && [ -z "${KORVEX_NETNS:-}" ] && command -v unshare >/dev/null && command -v ip >/dev/null \
   && unshare --net true 2>/dev/null; then
  export KORVEX_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/korvex-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_RUNTIME_DIR="$root/runtime" KORVEX_TEST_ROOT="$root"
# Offscreen windows get a desktop-sized screen (the plugin's own is 800 by 600), so that
# windows keep the placements the tests give them.
if [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >"$root/screen.json" <<'JSON'
{ "screens": [ { "name": "Screen", "x": 0, "y": 0, "width": 1600, "height": 1000,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON
  QT_QPA_PLATFORM="offscreen:configfile=$root/screen.json"
fi
export QT_QPA_PLATFORM
cd "$root/home"
"$@"
