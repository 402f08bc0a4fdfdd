#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop reads from it.
set -euo pipefail
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/korvex-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
fail=0
need() { [ -e "$prefix/$1" ] || { echo "missing after install: $1"; fail=1; }; }
for f in bin/korvexterm bin/KorvextermANSIconsole bin/korvex-boardsim bin/korvex-upload \
         share/applications/korvexterm.desktop share/metainfo/korvexterm.metainfo.xml \
         share/icons/hicolor/scalable/apps/korvexterm.svg \
         share/man/man1/korvexterm.1 share/man/man1/KorvextermANSIconsole.1 share/man/man1/korvex-boardsim.1 share/man/man1/korvex-upload.1; do
  need "$f"
done
for s in 16 32 48 64 128 256; do need "share/icons/hicolor/${s}x${s}/apps/korvexterm.png"; done
[ $fail -eq 0 ] || exit 1
desktop-file-validate "$prefix/share/applications/korvexterm.desktop"
# The project has no domain of its own, so its component id is the program's name rather
# than a reverse domain name that would name an address nobody owns.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$prefix/share/metainfo/korvexterm.metainfo.xml"
# The installed terminal runs from the prefix.
[ "$("$prefix/bin/korvexterm" --version)" = "korvexterm $version" ] || { echo "installed korvexterm --version is wrong"; exit 1; }
for page in korvexterm KorvextermANSIconsole korvex-boardsim korvex-upload; do
  out=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null) || { echo "$page.1: $out"; exit 1; }
  [ -z "$out" ] || { echo "$page.1: $out"; exit 1; }
done
# The terminal's page leads to the uploader's and says where the Telnet settings live.
for word in '.BR korvex-upload (1)' 'TELNET.INF'; do
  grep -qF "$word" "$prefix/share/man/man1/korvexterm.1" || { echo "korvexterm.1 does not name $word"; exit 1; }
done
echo "install into $prefix checked"
