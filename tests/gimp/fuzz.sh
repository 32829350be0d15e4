#!/usr/bin/env bash
# Builds the plug-in's property-list reader (gimp/module_info.c) under libFuzzer with the address
# and undefined-behaviour sanitizers, and fuzzes it: SECONDS open-ended on JOBS cores, or, with
# VELLOWAY_FUZZ_RUNS=N, N runs from seed 1 and the committed corpus (the same inputs every time).
# Usage: tests/gimp/fuzz.sh BUILD_DIR SECONDS [JOBS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="$(mkdir -p "${1:?usage: fuzz.sh BUILD_DIR SECONDS [JOBS]}" && cd "$1" && pwd)"
seconds="${2:?usage: fuzz.sh BUILD_DIR SECONDS [JOBS]}"
jobs="${3:-1}"
# Only the parser: module_info.c's other half runs velloway-host and is linked out by a stub.
stub="$build/host_process_stub.c"
cat >"$stub" <<'C'
#include "host_process.h"
gboolean host_run_simple(const char* const* args, HostResult* result, GError** error) {
    (void)args, (void)result, (void)error;
    return FALSE;
}
void host_result_clear(HostResult* result) { (void)result; }
C
clang-15 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Wall -Wextra -Werror \
  -I"$root/gimp" $(pkg-config --cflags glib-2.0) "$here/module_info_fuzz.c" "$root/gimp/module_info.c" "$stub" \
  $(pkg-config --libs glib-2.0) -o "$build/module_info_fuzz"
mkdir -p "$build/corpus" "$build/crashes"
if [ -n "${VELLOWAY_FUZZ_RUNS:-}" ]; then
  budget=(-runs="$VELLOWAY_FUZZ_RUNS" -seed=1)
  grown="$(mktemp -d)"
  trap 'rm -rf "$grown"' EXIT
else
  budget=(-max_total_time="$seconds" -jobs="$jobs" -workers="$jobs")
  grown="$build/corpus"
fi
cd "$build"
"$build/module_info_fuzz" "${budget[@]}" -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$build/crashes/" "$grown" "$here/fuzz_corpus"
