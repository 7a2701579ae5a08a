#!/bin/sh
# The Linux wrapper dist/panelhost: through a symlink and from any folder; PANELHOST_EXE;
# the Wine prefix without a usable HOME; one first-use line, also when several start at
# once; paths shown as typed, non-ASCII names both ways; --out written by its exact name.
# Usage: wrapper_test.sh WRAPPER PANELHOST.exe LEVELWIN.gau
set -u
wrapper=$(readlink -f "$1") exe=$(readlink -f "$2") levelwin=$(readlink -f "$3")
. "$(dirname "$0")/checks.sh"
prefixes=""
before_exit() { for p in $prefixes; do WINEPREFIX=$p wineserver -k >/dev/null 2>&1; done; }
first_use="panelhost: preparing the Wine environment, once, about 15 s"
is_png() { [ "$(od -An -c -j1 -N3 "$1" 2>/dev/null | tr -d ' ')" = PNG ]; }

# An installed copy: the wrapper and the program side by side, reached through symlinks.
mkdir -p "$work/install" "$work/bin" "$work/elsewhere"
cp "$wrapper" "$work/install/panelhost"
cp "$exe" "$work/install/panelhost.exe"
ln -s "$work/install/panelhost" "$work/bin/panelhost"
ln -s ../bin/panelhost "$work/elsewhere/ph"

# First use, three at once in a fresh prefix: all draw, and one of them says so, once.
prefix=$work/first/wineprefix
mkdir -p "$work/first"
prefixes="$prefixes $prefix"
for n in 1 2 3; do
  (cd "$work/elsewhere" && PANELHOST_WINEPREFIX=$prefix ./ph render "$levelwin" --out "race$n.png" >"$work/race$n.out" 2>"$work/race$n.err"; echo $? >"$work/race$n.code") &
done
wait
for n in 1 2 3; do
  [ "$(cat "$work/race$n.code")" = 0 ] || fail "first use $n: exit code $(cat "$work/race$n.code"): $(cat "$work/race$n.err")"
  is_png "$work/elsewhere/race$n.png" || fail "first use $n drew no picture"
done
said=$(cat "$work"/race?.err | grep -cxF "$first_use")
[ "$said" -eq 1 ] || fail "three first uses said '$first_use' $said times, expected once: $(cat "$work"/race?.err)"
cat "$work"/race?.err | grep -v -e "$first_use" -e "waiting for another panelhost" -e "note:" | grep . && fail "first use said more than expected"
(cd / && PANELHOST_WINEPREFIX=$prefix "$work/bin/panelhost" render "$levelwin" --out "$work/again.png" >/dev/null 2>"$work/err")
grep -qF "preparing" "$work/err" && fail "the second use prepared the prefix again: $(cat "$work/err")"
is_png "$work/again.png" || fail "through a symlink, run from /, drew no picture: $(cat "$work/err")"

# PANELHOST_EXE: the program named there, not the one beside the script.
PANELHOST_EXE=$exe PANELHOST_WINEPREFIX=$prefix "$wrapper" inspect "$levelwin" >/dev/null 2>"$work/err" || fail "PANELHOST_EXE=$exe: $(cat "$work/err")"
PANELHOST_EXE=$work/none.exe PANELHOST_WINEPREFIX=$prefix "$wrapper" inspect "$levelwin" >/dev/null 2>"$work/err"
code=$?
[ "$code" -eq 1 ] && grep -qF "$work/none.exe not found" "$work/err" || fail "a missing PANELHOST_EXE: exit code $code, said: $(cat "$work/err")"

# Without a usable HOME: XDG_CACHE_HOME, then the temporary folder, and it says which.
# The prefixes are copies of the one made above, so that no case waits for Wine again.
mkdir -p "$work/xdg/vexa-panelhost" "$work/tmp"
cp -a "$prefix" "$work/xdg/vexa-panelhost/wineprefix"
prefixes="$prefixes $work/xdg/vexa-panelhost/wineprefix"
tmp_prefix=$work/tmp/vexa-panelhost-$(id -u)/vexa-panelhost/wineprefix
mkdir -p -m 700 "$work/tmp/vexa-panelhost-$(id -u)"
mkdir -p "$(dirname "$tmp_prefix")"
cp -a "$prefix" "$tmp_prefix"
prefixes="$prefixes $tmp_prefix"
[ -e /.cache ] && root_cache_before=yes || root_cache_before=no
while IFS='|' read -r home xdg words where; do
  [ -z "$where" ] && continue
  if [ "$home" = unset ]; then
    (cd "$work" && env -u HOME XDG_CACHE_HOME="$xdg" TMPDIR="$work/tmp" "$work/bin/panelhost" render "$levelwin" --out home.png >/dev/null 2>"$work/err")
  else
    (cd "$work" && HOME=$home XDG_CACHE_HOME="$xdg" TMPDIR="$work/tmp" "$work/bin/panelhost" render "$levelwin" --out home.png >/dev/null 2>"$work/err")
  fi
  code=$?
  case="HOME=$home XDG_CACHE_HOME=$xdg"
  [ "$code" -eq 0 ] || fail "$case: exit code $code: $(cat "$work/err")"
  grep -qF -- "$words" "$work/err" || fail "$case: said '$(cat "$work/err")', expected '$words'"
  grep -qF "preparing" "$work/err" && fail "$case: made a new prefix instead of using $where: $(cat "$work/err")"
  [ -f "$where/system.reg" ] || fail "$case: no prefix at $where"
done <<CASES
unset|$work/xdg|HOME (unset) is not a usable folder: Wine environment kept under XDG_CACHE_HOME, $work/xdg/vexa-panelhost|$work/xdg/vexa-panelhost/wineprefix
/|$work/xdg|HOME (/) is not a usable folder|$work/xdg/vexa-panelhost/wineprefix
/|/no/such/cache|neither HOME (/) nor XDG_CACHE_HOME (/no/such/cache) is a usable folder: Wine environment kept under $work/tmp/vexa-panelhost-$(id -u)|$tmp_prefix
/no/such/home||neither HOME (/no/such/home) nor XDG_CACHE_HOME (unset)|$tmp_prefix
CASES
[ -e /no ] && fail "a folder was made at /no"
[ "$root_cache_before" = no ] && [ -e /.cache ] && fail "a folder was made at /.cache"

cd "$work" || exit 1
export PANELHOST_WINEPREFIX=$prefix

# Paths as typed, relative and absolute, in messages.
"$work/bin/panelhost" render "missing dir/nothing.gau" --out x.png 2>"$work/err"
grep -qF "missing dir/nothing.gau" "$work/err" || fail "a missing module's message does not show its path as typed: $(cat "$work/err")"
grep -q "Z:" "$work/err" && fail "a message shows a Wine path: $(cat "$work/err")"

# Non-ASCII names, in and out.
cp "$levelwin" "$work/höhe 高度.gau"
"$work/bin/panelhost" render "höhe 高度.gau" --out "bild_图.png" >"$work/out" 2>"$work/err" || fail "non-ASCII names: $(cat "$work/err")"
is_png "$work/bild_图.png" || fail "no picture at bild_图.png: $(ls "$work")"
grep -qF "wrote bild_图.png" "$work/out" || fail "non-ASCII --out is reported as '$(cat "$work/out")'"

# --out: exactly the file named, never another that differs only in case.
echo keep >"$work/alt.png"
"$work/bin/panelhost" render "$levelwin" --out ALT.png >"$work/out" 2>"$work/err" || fail "--out ALT.png: $(cat "$work/err")"
[ "$(cat "$work/alt.png")" = keep ] || fail "--out ALT.png replaced alt.png"
is_png "$work/ALT.png" || fail "--out ALT.png wrote no ALT.png: $(ls "$work")"
grep -qF "wrote ALT.png:" "$work/out" || fail "--out ALT.png is reported as '$(cat "$work/out")'"
"$work/bin/panelhost" render "$levelwin" --set 109=4500 --out=ALT.png >/dev/null 2>"$work/err" || fail "--out=ALT.png: $(cat "$work/err")"
[ "$(cat "$work/alt.png")" = keep ] || fail "--out=ALT.png replaced alt.png"
while IFS='|' read -r expected words args; do
  [ -z "$expected" ] && continue
  eval "\"$work/bin/panelhost\" render \"$levelwin\" $args" >/dev/null 2>"$work/err"
  code=$?
  [ "$code" -eq "$expected" ] || fail "$args: exit code $code, expected $expected: $(cat "$work/err")"
  grep -qF -- "$words" "$work/err" || fail "$args: said '$(cat "$work/err")', expected '$words'"
done <<CASES
2|--out 'picture.bmp': the picture's name must end in .png|--out picture.bmp
2|--out 'picture': the picture's name must end in .png|--out=picture
5|no/folder/p.png: cannot be written (its folder no/folder does not exist)|--out no/folder/p.png
CASES
[ -e "$work/picture.bmp" ] || [ -e "$work/picture" ] && fail "a refused --out was written"
ls -a "$work" | grep -q '^\.panelhost-out' && fail "temporary pictures were left behind: $(ls -a "$work")"

finish "all wrapper cases passed"
