#!/bin/sh
# The package: its files in their order, text files plain ASCII with CR LF line ends, the
# font's licence whole, the built panelhost.exe, the same bytes when packed again from the
# same files with other times and modes, and the sample panel drawn by panelhost from the
# unpacked folder with nothing missing. Each gauge of the list comes as its folder and
# module; the readme lines it must hold are the "readme" lines of the folder's
# expectations.txt.
# Usage: package_test.sh PACKAGE.zip MAKE-PACKAGE WRAPPER PANELHOST.exe SOURCE_ROOT [FOLDER MODULE.gau]...
set -u
zip=$(readlink -f "$1") make_package=$(readlink -f "$2") wrapper=$(readlink -f "$3") exe=$(readlink -f "$4")
source_root=$(readlink -f "$5")
shift 5
. "$(dirname "$0")/checks.sh"

folder=$(basename "$zip" .zip)
gauge_args="$*"
modules=""
while [ $# -ge 2 ]; do modules="$modules $(basename "$2")"; shift 2; done
expected="${modules# } panel.cfg panel_background.bmp panelhost.exe DSEG14Classic-Light.ttf DSEG-OFL.txt LICENSE readme.txt"
listed=$(unzip -Z1 "$zip" | sed "s|^$folder/||" | tr '\n' ' ' | sed 's/ $//')
[ "$listed" = "$expected" ] || fail "the package holds '$listed', expected '$expected' under $folder/"
unzip -q "$zip" -d "$work/unpacked" || fail "unzip could not unpack $zip"
here=$work/unpacked/$folder

# shellcheck disable=SC2086
set -- $gauge_args
while [ $# -ge 2 ]; do
  gauge=$1 module=$2
  shift 2
  cmp -s "$here/$(basename "$module")" "$module" || fail "the package's $(basename "$module") is not the one built"
  expectations=$source_root/$gauge/expectations.txt
  [ -f "$expectations" ] || fail "gauge $gauge has no expectations: no $expectations"
  sed -n -e 's/^readme //p' -e 's/^files //p' "$expectations" >"$work/readme-lines"
  [ -s "$work/readme-lines" ] || fail "$gauge/expectations.txt gives no readme line"
  while IFS= read -r words; do
    grep -qF -- "$words" "$here/readme.txt" || fail "readme.txt does not say '$words' (from $gauge/expectations.txt)"
  done <"$work/readme-lines"
done
for text in readme.txt DSEG-OFL.txt LICENSE panel.cfg; do
  lines=$(wc -l <"$here/$text")
  crlf=$(grep -c "$(printf '\r')\$" "$here/$text")
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF, expected all"
  LC_ALL=C grep -q '[^ -~[:space:]]' "$here/$text" && fail "$text holds characters other than printable ASCII"
done
# Notepad of the day and an 80-column terminal show the readme without wrapping.
long=$(tr -d '\r' <"$here/readme.txt" | awk 'length > 79 { print NR ": " length " characters" }')
[ -z "$long" ] || fail "readme.txt has lines over 79 characters: $(echo $long)"
for words in "gauge00=vexa_levelwin,16,27,528" \
             "gauge00=vexa_levelwin!vexa_century_autopilot_altitude_select,16,27,528" "Gauges folder" \
             "When a gauge does not show" "guage00=" "Vexa gauges 1." "panelhost panel panel.cfg --out panel.png" \
             "panelhost check vexa_levelwin.gau" "Command Prompt" "DSEG14Classic-Light.ttf" "DSEG-OFL.txt"; do
  grep -qF -- "$words" "$here/readme.txt" || fail "readme.txt does not say '$words'"
done
grep -qF "Copyright (c) 2026 the Vexa gauges authors" "$here/LICENSE" && grep -qF "MIT License" "$here/LICENSE" ||
  fail "LICENSE is not the MIT licence of the Vexa gauges authors"
# The font's licence: its copyright line, with the reserved name, and the whole OFL 1.1.
for words in 'Copyright 2017-2020 keshikan' 'Reserved Font Name "DSEG"' "SIL OPEN FONT LICENSE Version 1.1" \
             "PERMISSION & CONDITIONS" "OTHER DEALINGS IN THE FONT SOFTWARE."; do
  grep -qF -- "$words" "$here/DSEG-OFL.txt" || fail "DSEG-OFL.txt does not say '$words'"
done
cmp -s "$here/panelhost.exe" "$exe" || fail "the package's panelhost.exe is not the one built"

# Packed again from the unpacked files, touched to another time and mode: the same bytes.
touch -d '2031-05-06 07:08:09' "$here"/*
chmod 600 "$here"/*
set --
for name in $expected; do
  case $name in readme.txt|DSEG-OFL.txt|LICENSE|panel.cfg) set -- "$@" "$name=$here/$name:crlf" ;; *) set -- "$@" "$name=$here/$name" ;; esac
done
"$make_package" "$work/again.zip" "$folder" "$@" || fail "make-package failed"
cmp -s "$zip" "$work/again.zip" || fail "packing the same files again gave other bytes"

# The sample panel, from the unpacked folder, as a panel builder would draw it.
(cd "$here" && PANELHOST_EXE=$exe "$wrapper" panel panel.cfg --out sample.png >"$work/out" 2>"$work/err")
code=$?
[ "$code" -eq 0 ] || fail "panelhost panel panel.cfg in the unpacked folder: exit code $code: $(cat "$work/err")"
grep -q "880 x 264, 2 gauges$" "$work/out" || fail "the sample panel's report: '$(cat "$work/out")'"
grep -e "no module" -e placeholder "$work/err" && fail "the sample panel misses something"
[ -s "$here/sample.png" ] || fail "no sample.png in the unpacked folder"

finish "all package cases passed"
