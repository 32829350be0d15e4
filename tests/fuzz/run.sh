#!/usr/bin/env bash
# Runs fuzz targets of a native build (tests/native/run.sh makes one) for SECONDS each, starting
# from the committed seed corpus. New inputs go to BUILD_DIR/fuzz-corpus/NAME (the committed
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
  echo "== fuzzing $name for ${seconds}s"
  if "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-" \
       "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$build/fuzz-$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | sed "s/^/$name: /"
  else
    tail -40 "$build/fuzz-$name.log"
    echo "FAILED: fuzz target $name; replay with $build/fuzz/${name}_fuzz $build/fuzz-crashes/$name-*"
    status=1
  fi
done
exit $status
