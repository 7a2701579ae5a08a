#!/bin/sh
# The libFuzzer targets, built with clang (address and undefined-behaviour sanitizers)
# from the modules' own sources, and their runs.
#   run-fuzz.sh build OUT DEPFILE -IDIR... SOURCE...  builds target OUT (the build does this)
#   run-fuzz.sh bounded OUTDIR TARGET MAXLEN a run of FUZZ_RUNS inputs from an empty
#                                            corpus, the same every time (meson test)
#   run-fuzz.sh long OUTDIR                  FUZZ_SECONDS per target listed in
#                                            OUTDIR/targets.txt, growing OUTDIR/corpus/<target>
# Inputs that break a property are kept as OUTDIR/crash-<target>-*; replay one with
# OUTDIR/<target>_fuzz FILE.
set -eu
mode=${1:?usage: run-fuzz.sh build|bounded|long ...}
shift
src=$(cd "$(dirname "$0")/.." && pwd)
cxx=${FUZZ_CXX:-clang++}

case $mode in
  build)
    out=$1 depfile=$2
    shift 2
    if ! command -v "$cxx" >/dev/null 2>&1; then
      echo "error: $cxx not found; tools/install-deps installs clang and libclang-rt-14-dev" >&2
      exit 1
    fi
    objects="" includes=""
    : >"$depfile.tmp"
    for source in "$@"; do
      case $source in -I*) includes="$includes $source"; continue ;; esac
      object="$out.$(basename "$source").o"
      # shellcheck disable=SC2086
      "$cxx" -std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        -fno-omit-frame-pointer $includes -MD -MF "$object.d" -MT "$out" -c -o "$object" "$source"
      cat "$object.d" >>"$depfile.tmp"
      objects="$objects $object"
    done
    # shellcheck disable=SC2086
    "$cxx" -fsanitize=fuzzer,address,undefined -o "$out" $objects
    mv "$depfile.tmp" "$depfile"
    exit 0 ;;
esac

run() {  # run MODE OUTDIR TARGET MAXLEN
  out=$2 target=$3 max_len=$4
  case $1 in
    bounded)
      corpus="$out/corpus-bounded/$target"
      rm -rf "$corpus"
      limit="-runs=${FUZZ_RUNS:-2000000} -seed=1" ;;  # the same inputs every run
    long)
      corpus="$out/corpus/$target"
      limit="-max_total_time=${FUZZ_SECONDS:-300}" ;;
  esac
  mkdir -p "$corpus"
  seeds=""
  [ -d "$src/fuzz/corpus/$target" ] && seeds="$src/fuzz/corpus/$target"
  echo "== $target: $limit"
  # shellcheck disable=SC2086
  "$out/${target}_fuzz" $limit -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$out/crash-$target-" \
    "$corpus" $seeds 2>"$out/$target.log" || { cat "$out/$target.log" >&2; exit 1; }
  # The last status line (inputs, coverage, speed) and the totals.
  grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$out/$target.log" | tail -n 1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$out/$target.log"
}

case $mode in
  bounded) run bounded "$1" "$2" "$3" ;;
  long)
    out=$(cd "$1" && pwd)
    while read -r target max_len; do run long "$out" "$target" "$max_len"; done <"$out/targets.txt" ;;
  *) echo "error: unknown mode $mode" >&2; exit 2 ;;
esac
