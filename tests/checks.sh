# Sourced by the shell tests: a work folder removed at exit (after the test's own
# before_exit), fail() that reports a check and counts it, and finish() that ends the
# test with its summary line or the number of failures.
work=$(mktemp -d)
failures=0
before_exit() { :; }
trap 'before_exit; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  [ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
  echo "$1"
}
