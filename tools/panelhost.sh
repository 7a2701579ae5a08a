#!/bin/sh
# panelhost on Linux: runs panelhost.exe under Wine. The program is the one beside this
# script (followed through symlinks), or $PANELHOST_EXE. Paths are handed over as typed:
# Wine reaches a Unix path through its Z: drive, so messages show them as typed too.
#
# Wine runs in a prefix of panelhost's own, made on first use: $PANELHOST_WINEPREFIX, or
# vexa-panelhost/wineprefix under $XDG_CACHE_HOME, under ~/.cache, or, when neither is
# usable, under a folder of this user's in the temporary directory (it says so).
#
# --out FILE is written by the program to a fresh name beside FILE and then moved to
# FILE exactly: Wine folds case, and would otherwise replace alt.png for ALT.png. The
# program writes it whole or not at all, so whatever it wrote is moved, whatever its
# exit code (play's recording of a run with a faulting gauge, or one that differed).
set -u

say() { printf 'panelhost: %s\n' "$*" >&2; }

self=$(readlink -f "$0") || self=$0
here=$(cd "$(dirname "$self")" && pwd)
exe=${PANELHOST_EXE:-$here/panelhost.exe}

if ! command -v wine >/dev/null 2>&1; then
  say "wine not found: install Debian's wine and wine32:i386 (make runs tools/install-deps)"
  exit 1
fi
if [ ! -f "$exe" ]; then
  say "$exe not found: build it with make, or name it in PANELHOST_EXE"
  exit 1
fi

# A folder that can hold the prefix: absolute, not the root, existing, writable.
usable() {
  case ${1:-} in /) return 1 ;; /*) ;; *) return 1 ;; esac
  [ -d "$1" ] && [ -w "$1" ] && [ -x "$1" ]
}

if [ -n "${PANELHOST_WINEPREFIX:-}" ]; then
  case $PANELHOST_WINEPREFIX in /*) prefix=$PANELHOST_WINEPREFIX ;; *) prefix=$(pwd)/$PANELHOST_WINEPREFIX ;; esac
  if ! usable "$(dirname "$prefix")" && ! usable "$prefix"; then
    say "PANELHOST_WINEPREFIX=$PANELHOST_WINEPREFIX: its folder $(dirname "$prefix") does not exist or cannot be written"
    exit 1
  fi
else
  if usable "${XDG_CACHE_HOME:-}"; then
    cache=$XDG_CACHE_HOME
    usable "${HOME:-}" || say "HOME (${HOME:-unset}) is not a usable folder: Wine environment kept under XDG_CACHE_HOME, $cache/vexa-panelhost"
  elif usable "${HOME:-}"; then
    cache=$HOME/.cache
  else
    tmp=${TMPDIR:-/tmp}
    usable "$tmp" || tmp=/tmp
    cache=$tmp/vexa-panelhost-$(id -u)
    if [ -e "$cache" ] && { [ ! -d "$cache" ] || [ ! -O "$cache" ]; }; then
      say "$cache is not a folder of this user's: set PANELHOST_WINEPREFIX to a folder for the Wine environment"
      exit 1
    fi
    mkdir -p -m 700 "$cache" || exit 1
    say "neither HOME (${HOME:-unset}) nor XDG_CACHE_HOME (${XDG_CACHE_HOME:-unset}) is a usable folder: Wine environment kept under $cache"
  fi
  prefix=$cache/vexa-panelhost/wineprefix
fi
WINEPREFIX=$prefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
# Wine links its user folders to HOME; without a usable one, to the folder holding the prefix.
usable "${HOME:-}" || { HOME=$(dirname "$prefix"); export HOME; }

# First use: one process makes the prefix while any others started at the same time wait.
# The prefix is ready once .panelhost-ready is there; tools/with-wine keeps the same lock.
if [ ! -f "$WINEPREFIX/.panelhost-ready" ]; then
  mkdir -p "$WINEPREFIX" || exit 1
  exec 9>"$WINEPREFIX/.panelhost-lock"
  if ! flock -n 9; then
    say "waiting for another panelhost that is preparing the Wine environment"
    flock 9
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "preparing the Wine environment, once, about 15 s"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  : >"$WINEPREFIX/.panelhost-ready"
  exec 9>&-
fi

command=${1:-}

# Finds --out FILE or --out=FILE; everything else passes through untouched.
out=""
out_given=false
expect_out=false
for a in "$@"; do
  if $expect_out; then out=$a; expect_out=false; continue; fi
  case $a in
    --out) out_given=true; expect_out=true ;;
    --out=*) out_given=true; out=${a#--out=} ;;
  esac
done

if ! $out_given; then
  exec wine "$exe" "$@"
fi

case $command in
  render|panel|play)
    case $out in
      *.png|*.PNG) ;;
      *) say "--out '$out': the picture's name must end in .png"; exit 2 ;;
    esac ;;
esac
if [ -z "$out" ]; then
  say "--out needs a file name"
  exit 2
fi
folder=$(dirname -- "$out")
if [ -d "$out" ]; then
  say "$out: cannot be written (it is a folder)"
  exit 5
fi
if [ ! -d "$folder" ]; then
  say "$out: cannot be written (its folder $folder does not exist)"
  exit 5
fi
case $out in *.*) suffix=.${out##*.} ;; *) suffix="" ;; esac
# A name no other file has, in any case: its letters are the wrapper's own, its number unique.
reserved=$(mktemp "$folder/.panelhost-out-XXXXXXXX") || exit 5
temporary=$reserved$suffix
said=$(mktemp) || exit 1
cleanup() { rm -f "$reserved" "$temporary" "$said" "$said.err"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The argument list again, with the temporary name in place of FILE.
expect_out=false
for a in "$@"; do
  shift
  if $expect_out; then set -- "$@" "$temporary"; expect_out=false; continue; fi
  case $a in
    --out) set -- "$@" --out; expect_out=true ;;
    --out=*) set -- "$@" --out "$temporary" ;;
    *) set -- "$@" "$a" ;;
  esac
done

wine "$exe" "$@" >"$said" 2>"$said.err"
status=$?
if [ -f "$temporary" ]; then
  mv -f -- "$temporary" "$out" || status=5
fi
# The program's messages name the temporary file; the user named FILE.
as_typed() { FROM=$temporary TO=$out awk '{ s = $0; r = ""; while ((i = index(s, ENVIRON["FROM"])) > 0) { r = r substr(s, 1, i - 1) ENVIRON["TO"]; s = substr(s, i + length(ENVIRON["FROM"])) } print r s }' "$1"; }
as_typed "$said"
as_typed "$said.err" >&2
exit "$status"
