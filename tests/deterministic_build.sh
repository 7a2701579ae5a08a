#!/bin/sh
# Builds the modules twice, in two build folders at different paths and with
# different SOURCE_DATE_EPOCH, and fails unless the module files match byte for byte:
# no path, date or other trace of the build machine may reach them.
# Usage: deterministic_build.sh <source dir> <cross file> <scratch dir> <module>...
# (each module as a path within the build folder)
set -eu
src=$1
cross=$2
scratch=$3
shift 3
modules="$*"

rm -rf "$scratch"
mkdir -p "$scratch"

build() {
  dir=$1
  echo "building in $dir with SOURCE_DATE_EPOCH=$2"
  SOURCE_DATE_EPOCH=$2 meson setup --cross-file "$cross" "$dir" "$src" >"$dir.log" 2>&1 &&
    SOURCE_DATE_EPOCH=$2 ninja -C "$dir" $modules >>"$dir.log" 2>&1 ||
    { cat "$dir.log"; echo "error: the build in $dir failed" >&2; exit 1; }
}
build "$scratch/first" 1
build "$scratch/second-build-at-a-longer-path" 1700000000

status=0
for m in $modules; do
  if cmp "$scratch/first/$m" "$scratch/second-build-at-a-longer-path/$m"; then
    echo "$m: identical"
  else
    echo "error: $m differs between the two builds" >&2
    status=1
  fi
done
[ $status -eq 0 ] && rm -rf "$scratch"
exit $status
