#!/bin/sh
# The package on a Windows machine without DSEG installed, as its readme tells a panel
# builder to use it: unpacked, and panelhost.exe run in a Command Prompt from its folder.
# A fresh Wine prefix stands in for that machine: its Z: drive holds only the unpacked
# folders (Wine's usual Z:, the whole Linux tree, would show Debian's fonts-dseg files),
# and its fontconfig lists only the Liberation faces. There, the readout must be drawn in
# the DSEG14 Classic that lies beside panelhost.exe, exactly as the build's panelhost draws
# it from the same folder; without that file, or with it damaged (said in a note), in
# another face.
# Usage: windows_package_test.sh PACKAGE.zip WRAPPER PANELHOST.exe
# (WINEPREFIX: the build's prefix, for the build's panelhost)
set -u
zip=$(readlink -f "$1") wrapper=$(readlink -f "$2") exe=$(readlink -f "$3")
. "$(dirname "$0")/checks.sh"
build_prefix=$WINEPREFIX
same_pixels="python3 $(dirname "$(readlink -f "$0")")/support/png_pixels.py"
windows=$work/windows
before_exit() { WINEPREFIX=$windows wineserver -k >/dev/null 2>&1; }

folder=$(basename "$zip" .zip)
mkdir -p "$work/drive"
unzip -q "$zip" -d "$work/drive" || fail "unzip could not unpack $zip"
# The same folder without the font, to show what the machine draws without it.
cp -R "$work/drive/$folder" "$work/drive/no-font"
rm -f "$work/drive/no-font/DSEG14Classic-Light.ttf"
# And with a damaged one, cut short: said, and drawn as without it.
cp -R "$work/drive/no-font" "$work/drive/bad-font"
head -c 100 "$work/drive/$folder/DSEG14Classic-Light.ttf" >"$work/drive/bad-font/DSEG14Classic-Light.ttf"

cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/liberation2</dir>
  <cachedir>$work/fontconfig-cache</cachedir>
</fontconfig>
EOF
FONTCONFIG_FILE=$work/fonts.conf
export FONTCONFIG_FILE
fc-list : family | grep -qi dseg && fail "the pinned fontconfig still lists a DSEG face: $(fc-list : family | grep -i dseg)"

WINEPREFIX=$windows wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the Windows stand-in's prefix"
WINEPREFIX=$windows wineserver -w
rm -f "$windows/dosdevices/z:"
ln -s "$work/drive" "$windows/dosdevices/z:"

# cmd /c "cd /d FOLDER && COMMAND" in the stand-in: stdout, stderr, exit code.
prompt() {
  dir=$1
  shift
  (cd "$work/drive" && WINEPREFIX=$windows wine cmd /c "cd /d Z:\\$dir && $*" >"$work/out" 2>"$work/err")
  code=$?
}
segmented="no 'Quartz' face installed: text drawn in the segmented face 'DSEG14 Classic'"

prompt "$folder" panelhost.exe panel panel.cfg --out panel.png
[ "$code" -eq 0 ] || fail "panelhost.exe panel panel.cfg: exit code $code: $(cat "$work/err")"
grep -q "880 x 264, 2 gauges$" "$work/out" || fail "panelhost.exe panel panel.cfg reported '$(cat "$work/out")'"
grep -qF "$segmented" "$work/err" || fail "panelhost.exe panel panel.cfg beside the font: '$(cat "$work/err")', expected the note '$segmented'"
[ -s "$work/drive/$folder/panel.png" ] || fail "panelhost.exe panel panel.cfg wrote no panel.png in its folder"

prompt "$folder" panelhost check vexa_levelwin.gau  # as the readme has it, without .exe
[ "$code" -eq 0 ] || fail "panelhost.exe check vexa_levelwin.gau: exit code $code: $(cat "$work/err")"
tail -n 1 "$work/out" | grep -qx "all checks passed" || fail "panelhost.exe check vexa_levelwin.gau: '$(tail -n 1 "$work/out")'"

# Without the font beside it, the stand-in has no segmented face: another face is drawn.
prompt no-font panelhost.exe panel panel.cfg --out panel.png
[ "$code" -eq 0 ] || fail "panelhost.exe panel panel.cfg without the font: exit code $code: $(cat "$work/err")"
grep -qF "and no segmented face" "$work/err" || fail "panelhost.exe without the font beside it: '$(cat "$work/err")', expected no segmented face"
$same_pixels "$work/drive/$folder/panel.png" "$work/drive/no-font/panel.png" 2>/dev/null &&
  fail "the panel drawn without the font beside panelhost.exe is the same picture as with it"
prompt bad-font panelhost.exe panel panel.cfg --out panel.png
[ "$code" -eq 0 ] || fail "panelhost.exe panel panel.cfg beside a damaged font: exit code $code: $(cat "$work/err")"
grep -qxF "panelhost: note: the font file Z:\\bad-font\\DSEG14Classic-Light.ttf could not be loaded: its face is not used" "$work/err" ||
  fail "panelhost.exe beside a damaged font: '$(cat "$work/err")', expected a note that it could not be loaded"
differ=$($same_pixels "$work/drive/no-font/panel.png" "$work/drive/bad-font/panel.png" 2>&1) ||
  fail "the panel drawn beside a damaged font is not the one drawn without a font: $differ"

# The build's panelhost, through the Linux wrapper in the build's prefix, from the same
# folder: it draws DSEG14 Classic from Debian's fonts-dseg, the file the package took.
(cd "$work/drive/$folder" && PANELHOST_EXE=$exe PANELHOST_WINEPREFIX=$build_prefix "$wrapper" panel panel.cfg --out wrapper.png >/dev/null 2>"$work/err")
code=$?
[ "$code" -eq 0 ] || fail "dist's panelhost panel panel.cfg in the unpacked folder: exit code $code: $(cat "$work/err")"
grep -qF "$segmented" "$work/err" || fail "dist's panelhost: '$(cat "$work/err")', expected the note '$segmented'"
differ=$($same_pixels "$work/drive/$folder/panel.png" "$work/drive/$folder/wrapper.png" 2>&1) ||
  fail "the package's panelhost.exe in a Command Prompt and dist's panelhost drew other pictures: $differ"

finish "all Windows package cases passed"
