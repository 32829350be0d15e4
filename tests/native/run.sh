#!/usr/bin/env bash
# Builds the native sanitizer project (tests/native: the row routines, the property-list reader
# and the picture decoder under AddressSanitizer and UndefinedBehaviorSanitizer, with clang-15),
# runs its tests, then runs each fuzz target from its seed corpus: VELLOWAY_FUZZ_RUNS (20000)
# runs from seed 1, the same inputs every time. A longer, open-ended session: tests/fuzz/run.sh.
# Usage: tests/native/run.sh BUILD_DIR PLUGINS_DIR   (PLUGINS_DIR: the plugins/ of an x64 build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?usage: run.sh BUILD_DIR PLUGINS_DIR}"
plugins="$(cd "${2:?usage: run.sh BUILD_DIR PLUGINS_DIR}" && pwd)"
mkdir -p "$build"
cmake -S "$root/tests/native" -B "$build" -DCMAKE_C_COMPILER=clang-15 -DCMAKE_CXX_COMPILER=clang++-15 \
  -DVELLOWAY_PLUGINS="$plugins" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j8 >"$build/build.log" 2>&1 || { grep -B2 -A12 -m5 'error' "$build/build.log"; exit 1; }
ctest --test-dir "$build" --output-on-failure -j8
# A fixed number of runs from a fixed seed: the same inputs on every run of the test command.
VELLOWAY_FUZZ_RUNS="${VELLOWAY_FUZZ_RUNS:-20000}" bash "$root/tests/fuzz/run.sh" "$build" 0
