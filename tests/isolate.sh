#!/usr/bin/env bash
# Runs one test in a home of its own: settings, data and runtime folders are fresh
# and removed afterwards, so a test never sees the user's own settings or another test's.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/korvex-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_RUNTIME_DIR="$root/runtime" KORVEX_TEST_ROOT="$root"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$root/home"
"$@"
