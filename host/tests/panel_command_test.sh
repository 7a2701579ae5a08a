#!/bin/sh
# panelhost panel under Wine: the sample panel, both line forms, a missing module or
# gauge (a note naming file and line, and a placeholder), malformed lines (an error
# naming file and line, exit code 4, no picture), window choice, scaling and the overlay.
# Also the faces drawn for missing ones, which the notes name.
# Usage: panel_command_test.sh PANELHOST.exe LEVELWIN.gau BRAKECUE.gau PANEL.CFG PANEL_BITMAP.bmp VERDANA_GAUGE.dll
set -u
exe=$1 levelwin=$2 brakecue=$3 sample_cfg=$4 sample_bitmap=$5 verdana_gauge=$6
. "$(dirname "$0")/../../tests/checks.sh"

# run EXPECTED_CODE ARGS...: exit code, with stdout in $work/out and stderr in $work/err.
run() {
  expected=$1
  shift
  wine "$exe" panel "$@" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" -eq "$expected" ] || fail "panel $*: exit code $code, expected $expected; said: $(cat "$work/out" "$work/err")"
}
said() { grep -qF -- "$1" "$work/err" || fail "$2: stderr '$(cat "$work/err")' does not say '$1'"; }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 " x " $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'; }

# The sample, from a folder that holds everything, as the package unpacks it.
sample=$work/sample
mkdir -p "$sample"
cp "$sample_cfg" "$sample_bitmap" "$levelwin" "$brakecue" "$sample/"
run 0 "$sample/panel.cfg" --out "$work/sample.png"
[ "$(png_size "$work/sample.png")" = "880 x 264" ] || fail "the sample panel is $(png_size "$work/sample.png"), expected 880 x 264"
grep -q "2 gauges" "$work/out" || fail "the sample's report: $(cat "$work/out")"
grep -q "placeholder" "$work/out" "$work/err" && fail "the sample drew a placeholder: $(cat "$work/err")"
run 0 "$sample/panel.cfg" --out "$work/overlay.png" --overlay
cmp -s "$work/sample.png" "$work/overlay.png" && fail "--overlay drew the same picture as without it"

# Both forms give the same picture at native width; modules found through --gauges.
mkdir -p "$work/cfgs"
cp "$sample_bitmap" "$work/cfgs/"
form() {  # form NAME LEVELWIN_LINE BRAKECUE_LINE
  printf '[Window00]\r\nfile=panel_background.bmp\r\ngauge00=%s\r\ngauge01=%s\r\n' "$2" "$3" >"$work/cfgs/$1.cfg"
}
form old "vexa_levelwin,16,27" "vexa_brakecue,566,18"
form named "vexa_levelwin!vexa_century_autopilot_altitude_select,16,27,528" "vexa_brakecue!vexa_brakecue,566,18,298,229"
gauges="--gauges $(dirname "$levelwin") --gauges=$(dirname "$brakecue")"
# shellcheck disable=SC2086
run 0 $gauges "$work/cfgs/old.cfg" --out "$work/old.png"  # PANEL.CFG after --gauges DIR, not taken as a second DIR
# shellcheck disable=SC2086
run 0 "$work/cfgs/named.cfg" $gauges --out "$work/named.png"
cmp -s "$work/old.png" "$work/sample.png" || fail "file,x,y lines drew another picture than the sample's"
cmp -s "$work/named.png" "$work/sample.png" || fail "module!gauge,x,y,w,h lines drew another picture than the sample's"
# shellcheck disable=SC2086
run 0 "$work/cfgs/old.cfg" --out "$work/nowhere.png"
said "no module vexa_levelwin.gau in" "without --gauges"

# Scaling: half width keeps the proportions; a window without a bitmap is a neutral fill of its size.
printf '[Window03]\nsize_mm=300,120\ngauge00=vexa_levelwin,0,0,264\ngauge01=vexa_brakecue!vexa_brakecue,264,0,30,100\n' >"$work/cfgs/scaled.cfg"
# shellcheck disable=SC2086
run 0 "$work/cfgs/scaled.cfg" $gauges --out "$work/scaled.png" --window 03 --set 109=35000
[ "$(png_size "$work/scaled.png")" = "300 x 120" ] || fail "the scaled window is $(png_size "$work/scaled.png"), expected 300 x 120"

# A missing module or gauge: a note naming the file and line, a placeholder, exit 0.
printf '[Window00]\nsize_mm=400,300\ngauge00=vexa_levelwin,0,0,200\ngauge01=vexa_nothing!some_gauge,0,100,50,20\ngauge02=vexa_brakecue!other,100,100,60\n' >"$work/cfgs/missing.cfg"
# shellcheck disable=SC2086
run 0 "$work/cfgs/missing.cfg" $gauges --out "$work/missing.png"
said "$work/cfgs/missing.cfg:4: no module vexa_nothing.gau in" "a missing module"
said "a 50x20 placeholder drawn at (0, 100)" "a missing module"
said "$work/cfgs/missing.cfg:5: module" "a missing gauge"
said "holds no gauge other (its gauge is vexa_brakecue): a 60x60 placeholder drawn at (100, 100)" "a missing gauge"
grep -q "2 drawn as placeholders" "$work/out" || fail "the report of a panel with placeholders: $(cat "$work/out")"
[ -s "$work/missing.png" ] || fail "a panel with placeholders was not drawn"

# Malformed: one line on stderr naming file and line, exit 4, no picture, even over an old one.
while IFS='|' read -r words text; do
  [ -z "$words" ] && continue
  printf "$text" >"$work/bad.cfg"
  echo "old" >"$work/bad.png"
  # shellcheck disable=SC2086
  run 4 "$work/bad.cfg" $gauges --out "$work/bad.png"
  said "$work/bad.cfg:$words" "$text"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$text: more than one line on stderr: $(cat "$work/err")"
  [ "$(cat "$work/bad.png")" = old ] || fail "$text: the old picture was replaced"
done <<CASES
3: gauge00='vexa_levelwin,16': expected MODULE,X,Y[,WIDTH]|[Window00]\\nsize_mm=10,10\\ngauge00=vexa_levelwin,16\\n
3: gauge01='vexa_brakecue!vexa_brakecue,1,2': expected MODULE!GAUGE,X,Y,WIDTH[,HEIGHT]|[Window00]\\nsize_mm=10,10\\ngauge01=vexa_brakecue!vexa_brakecue,1,2\\n
1: malformed section header|[Window00\\ngauge00=vexa_levelwin,1,2\\n
2: malformed line 'gauge00'|[Window00]\\ngauge00\\n
2: size_mm='wide,10'|[Window00]\\nsize_mm=wide,10\\n
1: [Window00] has no size|[Window00]\\ngauge00=vexa_levelwin,1,2\\n
CASES
ls "$work" | grep -q '\.tmp' && fail "a temporary file was left behind: $(ls "$work")"

# Bad values and usage.
# shellcheck disable=SC2086
run 4 "$work/cfgs/old.cfg" $gauges --window 07 --out "$work/w.png"
said "has no [Window07] (it has 00)" "--window 07"
run 4 "$work/no-such.cfg" --out "$work/w.png"
run 4 "$work/cfgs/old.cfg" --set speed=1 --out "$work/w.png"
run 4 "$work/cfgs/old.cfg" --text-buffer 0 --out "$work/w.png"
said "--text-buffer '0' is out of range: 1 to 4096" "--text-buffer 0"
run 2 "$work/cfgs/old.cfg"
run 2 "$work/cfgs/old.cfg" --out "$work/w.bmp"
said "must end in .png" "--out w.bmp"
[ -e "$work/w.png" ] && fail "a failed command wrote $work/w.png"

# Faces: the segmented DSEG14 Classic for a missing Quartz; fontconfig's nearest match,
# not a segmented face, for any other missing face.
wine "$exe" render "$levelwin" --out "$work/face.png" >/dev/null 2>"$work/err"
said "no 'Quartz' face installed: text drawn in the segmented face 'DSEG14 Classic'" "the altitude select's face"
nearest=$(fc-match -f '%{family[0]}' Verdana)
wine "$exe" render "$verdana_gauge" --out "$work/face.png" >/dev/null 2>"$work/err"
said "no 'Verdana' face installed: text drawn in '$nearest', fontconfig's nearest match" "a gauge asking for Verdana"

finish "all panel cases passed"
