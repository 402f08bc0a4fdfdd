#!/usr/bin/env bash
# Points the demo's own Korvexterm settings at its simulated board for this run: the
# serial port (the board's link) and the processor type of the board's flavour. The
# other settings the demo kept from earlier runs (window placement, fonts, ...) stay.
# Usage: scripts/demo-settings.sh CONFIG_FOLDER FLAVOUR LINK
#   CONFIG_FOLDER  the demo's Korvexterm settings folder ($XDG_CONFIG_HOME/Korvexterm)
#   FLAVOUR        arduino | scamp2 | esp32 | mecrisp, as korvex-boardsim --flavour takes it
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 CONFIG_FOLDER FLAVOUR LINK" >&2; exit 2; }
folder=$1 flavour=$2 link=$3
mkdir -p "$folder"

# Serial port: the board's link. A port setting that already names it is left as the user
# set it up (speed and the rest).
ini="$folder/ComPort1.ini"
if ! { [ -f "$ini" ] && tr -d '\r' <"$ini" | grep -qxF "Port=$link"; }; then
  printf '%s\r\n' '[HKEY_LOCAL_MACHINE\Software\Korvex\ComPort1]' "Port=$link" BaudRate=115200 StopBits=1 \
    DataBits=8 Parity=None FlowControl=None >"$ini"
fi

# Processor type: the menu's radio items, as the main window stores them. A SCAMP2
# board may be watched with or without the ANSI console: an earlier choice of the two is kept.
keys="$folder/UserKeys.ini"
stored() { # the value of KEY in section MCUtype, names matched without regard to case
  [ -f "$keys" ] || return 0
  awk -v want="$1" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { inside = tolower($0) ~ /^[ \t]*\[mcutype\][ \t]*$/; next }
    inside && index($0, "=") { k = substr($0, 1, index($0, "=") - 1); gsub(/[ \t]/, "", k)
      if (tolower(k) == tolower(want)) v = substr($0, index($0, "=") + 1) }
    END { print v }' "$keys"
}
arduino=0 scamp2=0 ansi=0 esp32=0 mecrisp=0
case "$flavour" in
  arduino) arduino=1 ;;
  scamp2) if [ "$(stored Scamp2andANSIconsole)" = 1 ] && [ "$(stored ESP32forth)" != 1 ]; then ansi=1; else scamp2=1; fi ;;
  esp32) esp32=1 ;;
  mecrisp) mecrisp=1 ;;
  *) echo "$0: unknown flavour \"$flavour\" (arduino, scamp2, esp32 or mecrisp)" >&2; exit 2 ;;
esac
# The file without its MCUtype section, then the section for this run; written whole and
# renamed into place, as Korvexterm writes its own settings.
tmp=$(mktemp "$folder/.UserKeys.XXXXXX")
trap 'rm -f "$tmp"' EXIT
if [ -f "$keys" ]; then
  awk '{ line = $0; sub(/\r$/, "", line) }
       line ~ /^[ \t]*\[/ { skip = tolower(line) ~ /^[ \t]*\[mcutype\][ \t]*$/ }
       !skip { print line "\r" }' "$keys" >"$tmp"
fi
printf '%s\r\n' '[MCUtype]' "Arduino=$arduino" "Scamp2=$scamp2" "Scamp2andANSIconsole=$ansi" "ESP32forth=$esp32" \
  "MecrispStellaris=$mecrisp" >>"$tmp"
mv "$tmp" "$keys"
trap - EXIT
