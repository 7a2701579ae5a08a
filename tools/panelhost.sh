#!/bin/sh
# panelhost on Linux: runs panelhost.exe, which lies beside this script, under Wine.
# MODULE and the --out file may be given as Unix paths; they are handed to the program
# as Windows paths. Wine runs in a prefix of panelhost's own (created on first use):
# $PANELHOST_WINEPREFIX, or ~/.cache/vexa-panelhost/wineprefix.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=${PANELHOST_EXE:-$here/panelhost.exe}
WINEPREFIX=${PANELHOST_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/vexa-panelhost/wineprefix}
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

if ! command -v wine >/dev/null 2>&1; then
  echo "panelhost: wine not found: install Debian's wine and wine32:i386 (make runs tools/install-deps)" >&2
  exit 1
fi
if [ ! -f "$exe" ]; then
  echo "panelhost: $exe not found: build it with make" >&2
  exit 1
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi

to_windows() {
  converted=$(winepath -w "$1" 2>/dev/null)
  if [ -n "$converted" ]; then printf '%s' "$converted"; else printf '%s' "$1"; fi
}

# Rebuild the argument list with MODULE (the first plain argument after the command)
# and the value of --out converted.
count=$#
i=0
module_done=false
expect=""
while [ "$i" -lt "$count" ]; do
  a=$1
  shift
  i=$((i + 1))
  if [ "$i" -eq 1 ]; then
    :  # the command
  elif [ -n "$expect" ]; then
    [ "$expect" = path ] && a=$(to_windows "$a")
    expect=""
  else
    case $a in
      --out) expect=path ;;
      --out=*) a="--out=$(to_windows "${a#--out=}")" ;;
      --set|--frames|--button|--hold|--gauge|--timeout) expect=value ;;
      --*) ;;
      *) if ! $module_done; then module_done=true; a=$(to_windows "$a"); fi ;;
    esac
  fi
  set -- "$@" "$a"
done

exec wine "$exe" "$@"
