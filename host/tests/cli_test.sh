#!/bin/sh
# panelhost's command line under Wine: good input does its work; each kind of bad input
# gets its one-line error and exit code, and no picture file (not even a partial one).
# Usage: cli_test.sh WRAPPER PANELHOST.exe LEVELWIN.gau BRAKECUE.gau NO_LINKAGE.dll
#                    NO_IMPORT_TABLE.dll NULL_GAUGE_TABLE.dll GARBAGE_GAUGE_TABLE.dll BITMAPLESS.dll TWO_GAUGES.dll
set -u
wrapper=$1 exe=$2 levelwin=$3 brakecue=$4 no_linkage=$5 no_import=$6 null_table=$7 garbage_table=$8 bitmapless=$9 two_gauges=${10}
. "$(dirname "$0")/../../tests/checks.sh"

# Fixtures made here: an empty file, a text file, and a 64-bit module (a copy of a gauge
# with its machine field changed to x86-64).
: >"$work/empty.gau"
echo "gauge00=vexa_levelwin,120,40" >"$work/text.gau"
cp "$levelwin" "$work/amd64.gau"
pe=$(od -An -tu4 -j60 -N4 "$work/amd64.gau" | tr -d ' ')
printf '\144\206' | dd of="$work/amd64.gau" bs=1 seek=$((pe + 4)) conv=notrunc 2>/dev/null

# run EXPECTED_CODE MESSAGE_PART ARGS...: panelhost.exe's exit code and its stderr.
run() {
  expected=$1 words=$2
  shift 2
  wine "$exe" "$@" >"$work/out" 2>"$work/err"
  code=$?
  if [ "$code" -ne "$expected" ]; then fail "panelhost $*: exit code $code, expected $expected; said: $(cat "$work/err")"; return; fi
  if [ "$expected" -ne 0 ]; then
    lines=$(wc -l <"$work/err")
    [ "$lines" -eq 1 ] || fail "panelhost $*: $lines lines on stderr, expected one: $(cat "$work/err")"
    grep -qF -- "$words" "$work/err" || fail "panelhost $*: stderr '$(cat "$work/err")' does not say '$words'"
  fi
}

# Bad input. Every case asks for a picture, where the command takes one, so that the
# absence of the file can be checked afterwards.
out=$work/picture.png
while IFS='|' read -r code words args; do
  [ -z "$code" ] && continue
  # shellcheck disable=SC2086
  eval "run $code \"$words\" $args"
  [ -e "$out" ] && fail "$args: left $out behind" && rm -f "$out"
done <<CASES
2|A subcommand is required|
2|unknown command 'draw'|draw "$levelwin"
2|not expected: --colour|render "$levelwin" --colour --out "$out"
2|--out is required|render "$levelwin"
2|picture.bmp: the picture's name must end in .png|render "$levelwin" --out "$work/picture.bmp"
2|not expected: --overlay|inspect "$levelwin" --overlay
2|Y is required|click "$levelwin" 10
2|not expected: extra|render "$levelwin" extra --out "$out"
3|no such file|render "$work/missing.gau" --out "$out"
3|a folder, not a file|render "$work" --out "$out"
3|the file is empty|render "$work/empty.gau" --out "$out"
3|no MZ header|render "$work/text.gau" --out "$out"
3|not a 32-bit x86 module (machine 0x8664)|render "$work/amd64.gau" --out "$out"
3|a program, not a DLL|render "$exe" --out "$out"
3|exports no Linkage record|render "$no_linkage" --out "$out"
3|exports no ImportTable record|render "$no_import" --out "$out"
3|malformed gauge table|render "$null_table" --out "$out"
3|malformed gauge table|render "$garbage_table" --out "$out"
3|malformed gauge table|inspect "$garbage_table" --json
3|no such file|click "$work/missing.gau" 10 10
4|token 'speed' is not a whole number from 1 to 4294967295|render "$levelwin" --set speed=1 --out "$out"
4|token '0' is out of range: 1 to 4294967295|render "$levelwin" --set 0=1 --out "$out"
4|token '4294967296' is out of range: 1 to 4294967295|render "$levelwin" --set 4294967296=1 --out "$out"
4|value 'high' is not a number|render "$levelwin" --set 109=high --out "$out"
4|value '' is not a number|render "$levelwin" --set 109= --out "$out"
4|value '1e999' is out of range|render "$levelwin" --set 109=1e999 --out "$out"
4|value '12ft' is not a number|render "$levelwin" --set 109=12ft --out "$out"
4|is not TOKEN=VALUE|render "$levelwin" --set 109 --out "$out"
4|--frames '-1' is out of range: 0 to 100000|render "$levelwin" --frames -1 --out "$out"
4|--frames 'two' is not a whole number|render "$levelwin" --frames two --out "$out"
4|lies outside the gauge, which is 528 x 211|click "$levelwin" 528 100
4|lies outside the gauge|click "$levelwin" 100 211
4|lies outside the gauge|click "$levelwin" -1 100
4|lies outside the gauge, which is 298 x 229|click "$brakecue" 10 229
4|X '1.5' is not a whole number|click "$levelwin" 1.5 100
4|--button 'middle' is neither left nor right|click "$levelwin" 420 150 --button middle
4|--hold 'x' is not a whole number from 0 to 100000|click "$levelwin" 420 150 --hold x
5|cannot be written|render "$levelwin" --out "$work/no/such/folder/picture.png"
2|--out: At Most 1|render "$levelwin" --out "$out" --out "$work/other.png"
2|--gauge: At Most 1|render "$levelwin" --gauge 0 --gauge 0 --out "$out"
4|--gauge: the module has no gauge 'vexa_other' (it has 0 vexa_century_autopilot_altitude_select)|render "$levelwin" --gauge vexa_other --out "$out"
4|--gauge: the module has no gauge '1'|click "$brakecue" 10 10 --gauge 1
4|--timeout '0' is out of range|render "$levelwin" --timeout 0 --out "$out"
4|--text-buffer '0' is out of range: 1 to 4096|render "$levelwin" --text-buffer 0 --out "$out"
4|--text-buffer '4097' is out of range: 1 to 4096|inspect "$levelwin" --text-buffer 4097
4|--text-buffer 'all' is not a whole number from 1 to 4096|check "$levelwin" --text-buffer all
2|--text-buffer: At Most 1|state "$levelwin" --text-buffer 9 --text-buffer 9
2|--gauges: only a panel file's modules are looked up|check "$levelwin" --gauges "$work"
2|--gauge: a panel file's lines name their gauges|check "$work/panel.cfg" --gauge 0
CASES
ls "$work" | grep -q '\.tmp' && fail "a temporary file was left behind: $(ls "$work")"

# Good input.
run 0 "" render "$levelwin" --set 109=35000 --out "$out"
[ "$(od -An -c -j1 -N3 "$out" | tr -d ' ')" = "PNG" ] || fail "render wrote no PNG to $out"
cp "$out" "$work/first.png"
echo "not a picture" >"$out"
run 0 "" render "$levelwin" --set 109=35000 --out "$out"
cmp -s "$out" "$work/first.png" || fail "render over an existing file did not write the same picture again"
grep -q "528 x 211" "$work/out" || fail "render reports '$(cat "$work/out")', without the size 528 x 211"
run 0 "" render "$levelwin" --set 109=35000 --out "$work/overlay.png" --overlay
cmp -s "$out" "$work/overlay.png" && fail "--overlay drew the same picture as without it"

run 0 "" click "$levelwin" 420 150 --hold 3
[ "$(grep -c '^0x10165 (65893)$' "$work/out")" -eq 4 ] || fail "click 420 150 --hold 3 reported: $(cat "$work/out")"
grep -q "mouse area #2" "$work/out" || fail "click 420 150 names no mouse area #2: $(cat "$work/out")"
run 0 "" click "$levelwin" 439 118
[ "$(grep -c '^0x10164 (65892)$' "$work/out")" -eq 1 ] || fail "click 439 118 reported: $(cat "$work/out")"
run 0 "" click "$levelwin" 420 150 --button right --hold 2
grep -q ": 0 key events" "$work/out" || fail "a right-button click reported: $(cat "$work/out")"
run 0 "" click "$levelwin" 391 150
grep -q "no mouse area: 0 key events" "$work/out" || fail "click 391 150 reported: $(cat "$work/out")"

# A gauge without bitmaps still draws, and says where it put placeholders.
run 0 "" render "$bitmapless" --out "$out"
[ -s "$out" ] || fail "the gauge without bitmaps was not drawn"
grep -q "note: bitmap 4096 not drawable: a 60x60 magenta placeholder" "$work/err" || fail "no placeholder note: $(cat "$work/err")"

# inspect --json is JSON and holds what the host saw at install.
run 0 "" inspect "$brakecue" --json
python3 - "$work/out" <<'PY' || fail "inspect --json of the annunciator: see above"
import json, sys
r = json.load(open(sys.argv[1]))
problems = []
def expect(what, got, wanted):
    if got != wanted: problems.append(f"{what}: got {got!r}, expected {wanted!r}")
expect("gauge names", [g["name"] for g in r["gauges"]], ["vexa_brakecue"])
installed = r["gauges"][0]["installed"]
expect("variable tokens", [v["token"] for v in installed["variables"]], [61, 325, 324, 115, 116, 65])
expect("imports", r["imports"], [])
bg = installed["elements"][0]
expect("children", [(c["resource_id"], c["position"]["x"], c["position"]["y"]) for c in bg["children"]],
       [(12288, 12, 133), (8192, 29, 14)])
expect("failure keys", [f["key"] for f in bg["children"][0]["failures"]], [1])
ids = [b["id"] for b in r["resources"]["bitmaps"]]
if ids: expect("bitmap ids", sorted(ids), [4096, 8192, 8195, 12288, 12291])
expect("version strings", r["resources"]["versions"][0]["block"]["string_tables"][0]["strings"]["FileDescription"],
       "Flight Simulator 98 Gauge")
for p in problems: print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
run 0 "" inspect "$levelwin"
grep -q "dll: USER32.dll" "$work/out" && grep -q -- "- wsprintfA" "$work/out" || fail "inspect lists no import of USER32.dll!wsprintfA"
grep -q "face: Quartz" "$work/out" || fail "inspect of the altitude select shows no font face"
grep -q "event_id: 65893 (0x10165)" "$work/out" || fail "inspect of the altitude select shows no event 0x10165"

# Values given in any of their forms, the long option with = as with a space, and the
# state as text and JSON.
run 0 "" render "$levelwin" --set=0x6D=0x1.117p15 --out="$out" --state
grep -q "text: SET35000" "$work/out" || fail "render --state of 0x1.117p15 feet shows: $(cat "$work/out")"
run 0 "" state "$levelwin" --set 109=inf --set 9999=1 --json
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); sys.exit(0 if r["gauge"]=="vexa_century_autopilot_altitude_select" else 1)' "$work/out" ||
  fail "state --json is not the gauge's state: $(cat "$work/out")"
grep -q "note: --set 9999: the gauge never reads variable 9999" "$work/err" || fail "no note of the unread token 9999: $(cat "$work/err")"
grep -q "note: --set 109" "$work/err" && fail "a note for token 109, which the gauge reads: $(cat "$work/err")"
run 0 "" state "$levelwin" --set 109=nan --set 110=-nan --text-buffer 9
grep -q "note: --set 110: the gauge never reads variable 110" "$work/err" || fail "state --set 109=nan --set 110=-nan said: $(cat "$work/err")"
run 0 "" state "$brakecue" --set 324=1
grep -q "lit: true" "$work/out" || fail "the annunciator's state shows no lit light with 324 at 1: $(cat "$work/out")"
# check: one line a check, ending in its summary; a module that fails ends with its worst
# finding's code, its report on stdout all the same.
run 0 "" check "$levelwin"
[ "$(tail -n 1 "$work/out")" = "all checks passed" ] || fail "check of the altitude select ended: $(tail -n 1 "$work/out")"
grep -q "^ok    imports resolve: USER32.dll$" "$work/out" || fail "check of the altitude select: $(cat "$work/out")"
run 3 "check: gauge 0 broken_gauge: bitmaps its elements name are drawable" check "$bitmapless"
grep -q "^FAIL  gauge 0 broken_gauge: bitmaps its elements name are drawable: bitmap 4096 " "$work/out" &&
  tail -n 1 "$work/out" | grep -q "exit code 3" || fail "check of a gauge without bitmaps reported: $(cat "$work/out")"
for command in inspect render state click check; do
  wine "$exe" "$command" --help >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" -eq 0 ] && grep -q "Usage: panelhost $command" "$work/out" || fail "$command --help: exit code $code, said $(cat "$work/out" "$work/err")"
done
wine "$exe" --version >"$work/out" 2>&1
grep -q "^panelhost 1.0.0$" "$work/out" || fail "--version said: $(cat "$work/out")"

# A module with two gauges: --gauge by name or index drives the one asked for; inspect
# shows both trees.
run 0 "" state "$two_gauges" --gauge broken_gauge_second --set 110=42
grep -q "gauge: broken_gauge_second" "$work/out" && grep -q "value: 42.0" "$work/out" || fail "state --gauge broken_gauge_second: $(cat "$work/out")"
run 0 "" render "$two_gauges" --gauge 1 --out "$out"
grep -q "broken_gauge_second, 30 x 30" "$work/out" || fail "render --gauge 1 drew: $(cat "$work/out")"
run 0 "" click "$two_gauges" 5 5 --gauge 0
grep -q "^0x10164 (65892)$" "$work/out" || fail "click --gauge 0 reported: $(cat "$work/out")"
run 4 "--gauge: the module has no gauge '2' (it has 0 broken_gauge, 1 broken_gauge_second)" click "$two_gauges" 5 5 --gauge 2
run 0 "" inspect "$two_gauges" --json
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); sys.exit(0 if [(g["name"], g["installed"]["elements"][0]["type"]) for g in r["gauges"]] == [("broken_gauge", "static image"), ("broken_gauge_second", "string")] else 1)' "$work/out" ||
  fail "inspect of two gauges does not show both trees"

# The Linux wrapper, with Unix paths that Wine reaches through its Z: drive.
PANELHOST_EXE=$exe PANELHOST_WINEPREFIX=$WINEPREFIX "$wrapper" render "$(pwd)/$levelwin" --out "$work/wrapped.png" >/dev/null 2>&1
code=$?
[ "$code" -eq 0 ] && [ -s "$work/wrapped.png" ] || fail "the wrapper did not render: exit code $code"
PANELHOST_EXE=$exe PANELHOST_WINEPREFIX=$WINEPREFIX "$wrapper" click "$(pwd)/$levelwin" 600 10 >/dev/null 2>&1
code=$?
[ "$code" -eq 4 ] || fail "the wrapper passed on exit code $code, expected 4"

finish "all command-line cases passed"
