#!/usr/bin/env bash
# What a fuzz target's inputs reach of our code: builds the native project with clang's source
# coverage into BUILD_DIR, runs the target NAME once over the committed seeds and the given
# corpus folders (e.g. the fuzz-corpus/NAME a session of run.sh grew), and prints llvm-cov's
# report of the sources under FOLDER (pictures/ unless VELLOWAY_COVERAGE_FOLDER says another).
# `llvm-cov-15 show BUILD_DIR/fuzz/NAME_fuzz -instr-profile=BUILD_DIR/NAME.profdata FILE`
# then shows a file line by line.
# Usage: tests/fuzz/coverage.sh BUILD_DIR PLUGINS_DIR NAME [CORPUS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:?usage: coverage.sh BUILD_DIR PLUGINS_DIR NAME [CORPUS...]}"
plugins="$(cd "${2:?usage: coverage.sh BUILD_DIR PLUGINS_DIR NAME [CORPUS...]}" && pwd)"
name="${3:?usage: coverage.sh BUILD_DIR PLUGINS_DIR NAME [CORPUS...]}"
shift 3
folder="${VELLOWAY_COVERAGE_FOLDER:-pictures}"
coverage="-fprofile-instr-generate -fcoverage-mapping"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
cmake -S "$root/tests/native" -B "$build" -DCMAKE_C_COMPILER=clang-15 -DCMAKE_CXX_COMPILER=clang++-15 \
  -DVELLOWAY_PLUGINS="$plugins" "-DCMAKE_C_FLAGS=$coverage" "-DCMAKE_CXX_FLAGS=$coverage" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j4 --target "${name}_fuzz" >"$build/build.log" 2>&1 ||
  { grep -B2 -A12 -m5 'error' "$build/build.log"; exit 1; }
# Every input once, in one folder (libFuzzer runs each folder's inputs; none is written back).
inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
for corpus in "$root/tests/fuzz/corpus/$name" "$@"; do cp "$corpus"/* "$inputs"/ 2>/dev/null || true; done
rm -f "$build/$name.profraw"
LLVM_PROFILE_FILE="$build/$name.profraw" "$build/fuzz/${name}_fuzz" -runs=0 "$inputs" >"$build/$name-run.log" 2>&1 ||
  { tail -20 "$build/$name-run.log"; exit 1; }
llvm-profdata-15 merge -o "$build/$name.profdata" "$build/$name.profraw"
llvm-cov-15 report "$build/fuzz/${name}_fuzz" -instr-profile="$build/$name.profdata" "$root/$folder"
