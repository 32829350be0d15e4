#!/usr/bin/env bash
# Runs fuzz targets of a native build (tests/native/run.sh makes one) for SECONDS each, starting
# from the committed seed corpus. With VELLOWAY_FUZZ_RUNS=N each makes N runs from seed 1 instead,
# the same inputs every time: the test command's way, so that what passes once always passes. New inputs go to BUILD_DIR/fuzz-corpus/NAME (the committed
# corpus is only read); an input that breaks something is kept as BUILD_DIR/fuzz-crashes/NAME-*
# and replays with `BUILD_DIR/fuzz/NAME_fuzz FILE`.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS [NAME...]   (names: property_list pictures row_routines)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR SECONDS [NAME...]}" && pwd)"
seconds="${2:?usage: run.sh BUILD_DIR SECONDS [NAME...]}"
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(property_list pictures row_routines)
status=0
for name in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$name" "$build/fuzz-crashes"
  grown="$build/fuzz-corpus/$name"
  if [ -n "${VELLOWAY_FUZZ_RUNS:-}" ]; then
    # From the committed corpus alone: what earlier sessions found does not change the inputs.
    grown="$(mktemp -d)"
    budget=(-runs="$VELLOWAY_FUZZ_RUNS" -seed=1)
    echo "== fuzzing $name: $VELLOWAY_FUZZ_RUNS runs from seed 1"
  else
    budget=(-max_total_time="$seconds")
    echo "== fuzzing $name for ${seconds}s"
  fi
  if "$build/fuzz/${name}_fuzz" "${budget[@]}" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-" \
       "$grown" "$here/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | sed "s/^/$name: /"
  else
    tail -40 "$build/fuzz-$name.log"
    echo "FAILED: fuzz target $name; replay with $build/fuzz/${name}_fuzz $build/fuzz-crashes/$name-*"
    status=1
  fi
  [ -z "${VELLOWAY_FUZZ_RUNS:-}" ] || rm -rf "$grown"
done
exit $status
