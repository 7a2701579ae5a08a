#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers)
# from the modules' own sources into OUTDIR, then fuzzes each one.
#   run-fuzz.sh bounded OUTDIR   a run of FUZZ_RUNS inputs per target from
#                                an empty corpus, the same every time (meson test)
#   run-fuzz.sh long OUTDIR      FUZZ_SECONDS per target, growing OUTDIR/corpus/<target>
# Inputs that break a property are kept as OUTDIR/crash-<target>-*; replay one with
# OUTDIR/<target>_fuzz FILE.
set -eu
mode=${1:?usage: run-fuzz.sh bounded|long OUTDIR}
out=${2:?usage: run-fuzz.sh bounded|long OUTDIR}
src=$(cd "$(dirname "$0")/.." && pwd)
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "error: $cxx not found; tools/install-deps installs clang and libclang-rt-14-dev" >&2
  exit 1
fi

flags="-std=c++20 -O1 -g -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer -I$src/frame -I$src/fuzz"
common="$src/fuzz/wsprintf_standin.cpp $src/frame/module_frame.cpp"

# target, the gauge source it fuzzes, that module's gauge header
for entry in readout:levelwin/levelwin.cpp:altitude_gauge_header \
            lights:brakecue/brakecue.cpp:annunciator_gauge_header; do
  target=${entry%%:*}; rest=${entry#*:}; gauge=${rest%%:*}; header=${rest#*:}
  # shellcheck disable=SC2086
  $cxx $flags -DMODULE_GAUGE_HEADER="$header" -o "$out/${target}_fuzz" \
    "$src/fuzz/${target}_fuzz.cpp" "$src/$gauge" $common
done

# Short inputs keep the runs fast: a readout input holds up to ten numbers, a lights
# input two sets of the six variables.
for entry in readout:90 lights:108; do
  target=${entry%%:*}; max_len=${entry#*:}
  case $mode in
    bounded)
      corpus="$out/corpus-bounded/$target"
      rm -rf "$corpus"
      limit="-runs=${FUZZ_RUNS:-2000000} -seed=1" ;;  # libFuzzer's flag: the same inputs every run
    long)
      corpus="$out/corpus/$target"
      limit="-max_total_time=${FUZZ_SECONDS:-300}" ;;
    *) echo "error: unknown mode $mode" >&2; exit 2 ;;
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
done
