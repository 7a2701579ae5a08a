#!/bin/sh
# panelhost panel under Wine: the sample panel, both line forms, a missing module or
# gauge (a note naming file and line, and a placeholder), malformed lines (an error
# naming file and line, exit code 4, no picture), window choice, scaling and the overlay.
# The 1998 panel system's own form, notes for what the simulator passes over and for gauges
# the window cuts, in line order; the README's sample command and panel.cfg lines.
# Also the faces drawn for missing ones, which the notes name; one panel for every line (a
# gauge shown twice, a renamed copy of its module) and a faulting gauge among good ones.
# Usage: panel_command_test.sh PANELHOST.exe LEVELWIN.gau BRAKECUE.gau PANEL.CFG PANEL_BITMAP.bmp VERDANA_GAUGE.dll
#                              UPDATE_CRASH.dll UPDATE_HANG.dll DLLMAIN_CRASH.dll LOADER_HANG.dll
set -u
exe=$1 levelwin=$2 brakecue=$3 sample_cfg=$4 sample_bitmap=$5 verdana_gauge=$6 update_crash=$7 update_hang=$8 dllmain_crash=$9
loader_hang=${10}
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
grep -e "past the" -e "outside" -e "not a key" "$work/err" && fail "notes on the sample: $(cat "$work/err")"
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
2: [Window00] size_mm=515 gives the width alone, and the height follows the bitmap's proportions: it names no file= bitmap|[Window00]\\nsize_mm=515\\n
2: size_mm='8193': expected WIDTH,HEIGHT|[Window00]\\nsize_mm=8193\\n
4: size_mm appears a second time in [Window00] (first at line 2)|[Window00]\\nsize_mm=10,10\\nposition=7\\nsize_mm=20,20\\n
3: visible appears a second time in [Window00] (first at line 2)|[Window00]\\nvisible=1\\nvisible=0\\n
3: Position appears a second time in [Window00] (first at line 2)|[Window00]\\nposition=7\\nPosition=8\\n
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
# --window takes the number in decimal, with or without its leading zeros, and nothing else.
for w in 0 00 000; do
  # shellcheck disable=SC2086
  run 0 "$work/cfgs/old.cfg" $gauges --window "$w" --out "$work/w.png"
done
rm -f "$work/w.png"
for w in 0x0 -0 +0 " 0" 1e1 Window00 0.0 ""; do
  # shellcheck disable=SC2086
  run 4 "$work/cfgs/old.cfg" $gauges --window "$w" --out "$work/w.png"
  said "--window '$w': expected the number NN of a [WindowNN] section, in decimal digits (00, 3, 12)" "--window '$w'"
done
# A --gauges or --bitmaps folder that is not there is an error, not a panel of placeholders.
for option in --gauges --bitmaps; do
  for d in "$work/nowhere" "$work/cfgs/old.cfg"; do
    run 4 "$work/cfgs/old.cfg" "$option" "$d" --out "$work/w.png"
    said "$option $d: no such folder" "$option $d"
  done
done
[ -e "$work/w.png" ] && fail "a failed command wrote $work/w.png"

# A file that is not text: one line naming it, with no raw bytes.
head -c 4096 "$levelwin" >"$work/binary.cfg"
printf '\377\376[\000W\000' >"$work/utf16.cfg"
printf '[Window00]\n\033[2J\033]0;title\007\377\n' >"$work/escapes.cfg"
for f in binary:1: utf16:1: escapes:2:; do
  run 4 "$work/${f%%:*}.cfg" --out "$work/w.png"
  said "$work/${f%%:*}.cfg:${f#*:}" "${f%%:*}.cfg"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "${f%%:*}.cfg: more than one line on stderr: $(cat "$work/err")"
  LC_ALL=C grep -q '[^ -~]' "$work/err" && fail "${f%%:*}.cfg: raw bytes in the error: $(od -c "$work/err" | head -5)"
done
said "malformed line '\\x1B[2J\\x1B]0;title\\x07\\xFF'" "escapes.cfg"

# The 1998 panel system's form: titles, size_mm as one number (the width; the height keeps
# the bitmap's proportions), its window keys and other sections; a dotted module name is
# NAME.gau, looked for before a file named as written.
cp "$levelwin" "$work/cfgs/Maker.Compass.gau"
echo "not a module" >"$work/cfgs/Maker.Compass"
printf '%s\r\n' '// as the 1998 panel system writes it' '[Window Titles]' 'window00=Main Panel' '' '[Window00]' \
  file=panel_background.bmp size_mm=440 window_size_ratio=1.000 position=7 visible=1 ident=MAIN_PANEL \
  gauge00=Maker.Compass,8,14,264 gauge01=Other.Compass,300,0,100 '' \
  '[8 Bit Colors]' 'color00= 99, 107, 123' '[Default View]' X=0 Y=0 >"$work/cfgs/fs98.cfg"
run 0 "$work/cfgs/fs98.cfg" --out "$work/fs98.png"
[ "$(png_size "$work/fs98.png")" = "440 x 132" ] || fail "size_mm=440 over the 880 x 264 bitmap: $(png_size "$work/fs98.png"), expected 440 x 132"
said "$work/cfgs/fs98.cfg:13: no module Other.Compass.gau nor Other.Compass in" "a dotted module name"
grep -q ", 2 gauges, 1 drawn as placeholder$" "$work/out" || fail "the 1998 form's report: $(cat "$work/out")"
[ "$(grep -v "face installed" "$work/err" | grep -c "note: $work/cfgs/fs98.cfg")" -eq 1 ] || fail "the 1998 form: notes besides the missing module: $(cat "$work/err")"

# What the simulator passes over without a word, and gauges the window's edges cut: notes
# naming file and line, in the order of the lines, whatever found them.
printf '%s\n' '[Window00]' size_mm=880,264 gauge00=vexa_nothing,0,0,10 guage01=vexa_levelwin,1,2 \
  gauge02=vexa_brakecue,660,40 '[Window02]' size_mm=100,100 'gauge00=vexa_nothing!x,900,0,10,10' >"$work/cfgs/notes.cfg"
# shellcheck disable=SC2086
run 0 "$work/cfgs/notes.cfg" $gauges --out "$work/notes.png"
said "notes.cfg:4: guage01= is not a key the stand-in knows (gauge01= meant?): passed over" "guage01="
said "notes.cfg:5: gauge02 at (660, 40), 298 x 229, runs 78 pixels past the right edge and 5 pixels past the bottom edge of the 880 x 264 window" "a gauge cut by the window"
said "notes.cfg:6: [Window02] is a window the simulator never creates: it makes them from [Window00] upward, and there is no [Window01]" "a gap"
lines=$(sed -n "s|^panelhost: note: $work/cfgs/notes.cfg:\([0-9]*\):.*|\1|p" "$work/err" | tr '\n' ' ')
[ "$lines" = "3 4 5 6 " ] || fail "the notes' lines are '$lines', expected '3 4 5 6 ': $(cat "$work/err")"
# shellcheck disable=SC2086
run 0 "$work/cfgs/notes.cfg" $gauges --window 2 --out "$work/notes.png"
said "notes.cfg:8: gauge00 at (900, 0), 10 x 10, lies wholly outside the 100 x 100 window" "a gauge outside its window"

# The README's command for the sample from the repository's root after make, run as written
# in a tree laid out as make leaves it.
root=$(cd "$(dirname "$0")/../.." && pwd)
readme_command=$(sed -n 's/^ *\(dist\/panelhost panel examples\/panel\/panel.cfg .*\)/\1/p' "$root/README.md")
[ "$(echo "$readme_command" | wc -l)" -eq 1 ] && [ -n "$readme_command" ] ||
  fail "the README gives not one command that draws examples/panel/panel.cfg: '$readme_command'"
mkdir -p "$work/tree/examples/panel" "$work/tree/dist/artwork"
cp "$sample_cfg" "$work/tree/examples/panel/"
cp "$levelwin" "$brakecue" "$work/tree/dist/"
cp "$sample_bitmap" "$work/tree/dist/artwork/"
exe_path=$(readlink -f "$exe")
# shellcheck disable=SC2086
set -- $readme_command
shift
(cd "$work/tree" && wine "$exe_path" "$@" >"$work/out" 2>"$work/err")
code=$?
[ "$code" -eq 0 ] || fail "the README's '$readme_command': exit code $code: $(cat "$work/err")"
grep -e "placeholder" -e "not found" -e "past the" "$work/err" && fail "the README's command missed something: $(cat "$work/err")"
grep -q "880 x 264, 2 gauges$" "$work/out" || fail "the README's command's report: $(cat "$work/out")"
sets='' previous=''
for a; do
  [ "$previous" = --set ] && sets="$sets --set $a"
  previous=$a
done
# shellcheck disable=SC2086
run 0 "$sample/panel.cfg" $sets --out "$sample/panel.png"
cmp -s "$work/tree/panel.png" "$sample/panel.png" || fail "the README's command drew another picture than the unpacked sample's"

# The README's panel.cfg lines are package/readme.txt's, and lie inside the sample window.
readme_lines=$(sed -n '/^## Using the gauges in a panel/,/^## Layout/p' "$root/README.md" | grep '^gauge')
package_lines=$(tr -d '\r' <"$root/package/readme.txt" | sed -n 's/^  \(gauge.*\)/\1/p')
[ -n "$readme_lines" ] && [ "$readme_lines" = "$package_lines" ] ||
  fail "the README's panel.cfg lines '$readme_lines' are not readme.txt's '$package_lines'"
for pair in 1,2p 3,4p; do
  { printf '[Window00]\nfile=panel_background.bmp\nsize_mm=880,264\n'; echo "$readme_lines" | sed -n "$pair"; } >"$work/cfgs/readme.cfg"
  # shellcheck disable=SC2086
  run 0 "$work/cfgs/readme.cfg" $gauges --out "$work/readme.png"
  grep -e "placeholder" -e "past the" -e "outside" "$work/err" && fail "the README's lines $pair in the sample window: $(cat "$work/err")"
done

# One panel: each module loaded once. A second line naming the same gauge of the same module
# gets a note and a placeholder, as the simulator shares one copy; a renamed copy of the
# file is a module of its own and draws as the first.
one=$work/one
mkdir -p "$one"
cp "$levelwin" "$brakecue" "$update_crash" "$update_hang" "$one/"
cp "$levelwin" "$one/vexa_levelwin2.gau"
printf '[Window00]\nsize_mm=600,800\ngauge00=vexa_levelwin,0,0\ngauge01=vexa_levelwin,0,300\ngauge02=vexa_levelwin2,0,500\n' >"$one/twice.cfg"
run 0 "$one/twice.cfg" --out "$work/twice.png" --set 109=35000
said "$one/twice.cfg:4: gauge vexa_century_autopilot_altitude_select of $one/vexa_levelwin.gau is already on the panel at $one/twice.cfg:3" \
  "a gauge shown twice"
said "install a renamed copy of the module (vexa_levelwin2.gau) for this line" "a gauge shown twice"
grep -q "3 gauges, 1 drawn as placeholder$" "$work/out" || fail "the report of a gauge shown twice: $(cat "$work/out")"
for module in vexa_levelwin vexa_levelwin2; do
  printf '[Window00]\nsize_mm=600,300\ngauge00=%s,0,0\n' "$module" >"$one/$module.cfg"
  run 0 "$one/$module.cfg" --out "$work/$module.png" --set 109=35000
done
cmp -s "$work/vexa_levelwin.png" "$work/vexa_levelwin2.png" || fail "the renamed copy vexa_levelwin2.gau drew another picture"

# A gauge that crashes or hangs is stopped with one line naming its line, its routine and
# the frame, and drawn as a placeholder; the gauge after it on the panel, of another module,
# runs on and is drawn; the command ends with the fault's exit code.
printf '[Window00]\nsize_mm=600,300\ngauge00=no_such.dll!0,0,0,100,100\ngauge01=vexa_brakecue,200,0\n' >"$one/alone.cfg"
run 0 "$one/alone.cfg" --out "$work/alone.png"
while IFS='|' read -r dll code words; do
  [ -z "$dll" ] && continue
  printf '[Window00]\nsize_mm=600,300\ngauge00=%s!0,0,0,100,100\ngauge01=vexa_brakecue,200,0\n' "$dll" >"$one/fault.cfg"
  run "$code" "$one/fault.cfg" --out "$work/fault.png" --timeout 2
  said "$one/fault.cfg:3: stopped in frame 1: $words" "$dll on a panel"
  [ "$(grep -c "stopped in frame" "$work/err")" -eq 1 ] || fail "$dll on a panel: not one line for the fault: $(cat "$work/err")"
  grep -q "2 gauges, 1 drawn as placeholder$" "$work/out" || fail "$dll on a panel: the report $(cat "$work/out")"
  cmp -s "$work/fault.png" "$work/alone.png" || fail "$dll on a panel: not the good gauge beside a placeholder"
done <<CASES
$(basename "$update_crash")|6|gauge_update crashed: access violation
$(basename "$update_hang")|7|gauge_update did not return within 2 s
CASES

# A DllMain that crashes inside the loader may leave it held: nothing after it is loaded,
# and no module code runs again, each said plainly; the window is still written.
cp "$dllmain_crash" "$one/"
crashing=$(basename "$dllmain_crash")
printf '[Window00]\nsize_mm=600,300\ngauge00=vexa_levelwin,300,0\ngauge01=%s!0,0,0,100,100\ngauge02=vexa_brakecue,100,0\n' "$crashing" >"$one/loader.cfg"
run 6 "$one/loader.cfg" --out "$work/loader.png" --timeout 2
said "$one/loader.cfg:4: DllMain crashed" "a DllMain crash on a panel"
said "$one/loader.cfg:3: stopped in frame 0: gauge_install not run: $crashing failed inside the loader" "a DllMain crash on a panel"
said "$one/loader.cfg:5: module $one/vexa_brakecue.gau not loaded: $crashing failed inside the loader" "a DllMain crash on a panel"
grep -q "3 gauges, 3 drawn as placeholders$" "$work/out" || fail "a DllMain crash on a panel: the report $(cat "$work/out")"

# A routine that hangs holding the loader's lock leaves it held for good: the gauges after
# it are stopped too, each said plainly, and the command ends instead of waiting on the lock.
cp "$loader_hang" "$one/"
holding=$(basename "$loader_hang")
printf '[Window00]\nsize_mm=600,300\ngauge00=%s!0,0,0,100,100\ngauge01=vexa_brakecue,200,0\n' "$holding" >"$one/held.cfg"
run 7 "$one/held.cfg" --out "$work/held.png" --timeout 2
said "$one/held.cfg:3: stopped in frame 1: gauge_update did not return within 2 s" "a hang holding the loader on a panel"
said "$one/held.cfg:4: stopped in frame 1: gauge_update not run: gauge_update of $holding was stopped inside the loader" \
  "a hang holding the loader on a panel"

# Faces: the segmented DSEG14 Classic for a missing Quartz; for any other missing face the
# nearest installed one, which depends on the machine's faces (the rule is tested natively
# on fixed lists of faces): here only that it is a sans for a sans, and not segmented.
# Where Verdana is installed (Wine draws in the faces fontconfig lists), no note at all.
wine "$exe" render "$levelwin" --out "$work/face.png" >/dev/null 2>"$work/err"
said "no 'Quartz' face installed: text drawn in the segmented face 'DSEG14 Classic'" "the altitude select's face"
wine "$exe" render "$verdana_gauge" --out "$work/face.png" >/dev/null 2>"$work/err"
if fc-list : family | tr ',' '\n' | grep -qx Verdana; then
  grep -q "face installed" "$work/err" && fail "a gauge asking for Verdana, which is installed: $(cat "$work/err")"
else
  said "no 'Verdana' face installed: text drawn in '" "a gauge asking for Verdana"
  nearest=$(sed -n "s/.*no 'Verdana' face installed: text drawn in '\([^']*\)', the nearest installed face$/\1/p" "$work/err")
  case "$nearest" in
    "" | DSEG* | *Serif* | *Mono* | *Courier*) fail "a gauge asking for Verdana: '$nearest' is not a sans text face; stderr: $(cat "$work/err")" ;;
  esac
fi

finish "all panel cases passed"
