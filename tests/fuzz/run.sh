#!/usr/bin/env bash
# Runs fuzz targets of a native build (tests/native/run.sh makes one) for SECONDS each, starting
# from the committed seed corpus, on VELLOWAY_FUZZ_WORKERS processes (4) that share what they
# find. With VELLOWAY_FUZZ_RUNS=N each makes N runs from seed 1 in one process instead, the same
# inputs every time: the test command's way, so that what passes once always passes. New inputs
# go to BUILD_DIR/fuzz-corpus/NAME (the committed corpus is only read); an input that breaks
# something is kept as BUILD_DIR/fuzz-crashes/NAME-* and replays with
# `BUILD_DIR/fuzz/NAME_fuzz FILE`. Inputs may grow to each target's longest useful length at
# once (no slow climb from short inputs); VELLOWAY_FUZZ_MAX_LEN sets another.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS [NAME...]   (names: property_list pictures row_routines)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR SECONDS [NAME...]}" && pwd)"
seconds="${2:?usage: run.sh BUILD_DIR SECONDS [NAME...]}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(property_list pictures row_routines)
workers="${VELLOWAY_FUZZ_WORKERS:-4}"
# The longest input each target has a use for: pictures large enough for many PNG chunks and
# JPEG scans, a property list of many properties, rows whose every byte is chosen (4095 RGB
# pixels; longer rows repeat their bytes).
max_len() {
  case "$1" in
    pictures) echo 262144 ;;
    property_list) echo 65536 ;;
    *) echo 16384 ;;
  esac
}
status=0
for name in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$name" "$build/fuzz-crashes"
  grown="$build/fuzz-corpus/$name"
  options=(-max_len="${VELLOWAY_FUZZ_MAX_LEN:-$(max_len "$name")}" -len_control=0 -timeout=20
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-")
  if [ -n "${VELLOWAY_FUZZ_RUNS:-}" ]; then
    # From the committed corpus alone: what earlier sessions found does not change the inputs.
    grown="$(mktemp -d)"
    options+=(-runs="$VELLOWAY_FUZZ_RUNS" -seed=1)
    echo "== fuzzing $name: $VELLOWAY_FUZZ_RUNS runs from seed 1"
  else
    options+=(-max_total_time="$seconds" -fork="$workers")
    echo "== fuzzing $name for ${seconds}s on $workers workers"
  fi
  if "$build/fuzz/${name}_fuzz" "${options[@]}" "$grown" "$here/corpus/$name" >"$build/fuzz-$name.log" 2>&1 &&
     ! grep -qE '^(==[0-9]+==ERROR|INFO: log from the inner process)' "$build/fuzz-$name.log"; then
    # One process: its final statistics; workers: the last line of the combined progress.
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | sed "s/^/$name: /" ||
      grep -E '^#[0-9]+: cov:' "$build/fuzz-$name.log" | tail -1 | sed "s/^/$name: /"
  else
    tail -40 "$build/fuzz-$name.log"
    echo "FAILED: fuzz target $name; replay with $build/fuzz/${name}_fuzz $build/fuzz-crashes/$name-*"
    status=1
  fi
  [ -z "${VELLOWAY_FUZZ_RUNS:-}" ] || rm -rf "$grown"
done
exit $status
