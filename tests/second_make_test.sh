#!/bin/sh
# A second make with nothing changed does no work: ninja has nothing to build (the
# previews and the package are build targets with their inputs as dependencies), and
# installing into dist/ again, as make does, copies nothing and prints nothing.
# Usage: second_make_test.sh SOURCE_DIR BUILD_DIR   (meson test has just brought the build up to date)
set -u
source_dir=$(readlink -f "$1") build=$(readlink -f "$2")
. "$(dirname "$0")/checks.sh"

said=$(ninja -C "$build" -n deliverables 2>&1)
echo "$said" | grep -qx "ninja: no work to do." || fail "ninja -n deliverables (what make builds) on an up-to-date build would do: $said"

cd "$source_dir" || exit 1
install_dist() { meson install -C "$build" --no-rebuild --only-changed --quiet --destdir "$work/dist"; }
install_dist >/dev/null || fail "installing into dist/ failed"
for f in vexa_levelwin.gau vexa_brakecue.gau panelhost.exe panelhost previews/panel.png previews/altitude_off_see_through.png; do
  [ -f "$work/dist/$f" ] || fail "filling dist/ left out $f"
done
ls "$work/dist"/vexa-gauges-*.zip >/dev/null 2>&1 || fail "filling dist/ left out the package"
before=$(ls -l --time-style=+%s.%N -R "$work/dist")
said=$(install_dist 2>&1)
[ -z "$said" ] || fail "filling dist/ a second time said: $said"
[ "$(ls -l --time-style=+%s.%N -R "$work/dist")" = "$before" ] || fail "filling dist/ a second time touched files"

finish "a second make does no work"
