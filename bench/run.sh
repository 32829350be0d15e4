#!/usr/bin/env bash
# Builds the benchmark and runs it under Wine: row throughput of every kernel against our own copy
# loop, then whole 8192x8192 images through our host against a module that does nothing; each
# part ends with the figures the README quotes.
# Usage: [VELLOWAY_ARCH=x86|x64] bench/run.sh BUILD_DIR [velloway-bench arguments: --rows,
#        --image, --side N, --match TEXT, --sse2-copy]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:?usage: bench/run.sh BUILD_DIR [--rows] [--image] [--side N] [--match TEXT]}")"
shift
# A folder never configured is configured as tools/build.sh does (VELLOWAY_ARCH picks x86 or x64).
if [ ! -f "$build/CMakeCache.txt" ]; then
  bash "$root/tools/build.sh" "$build" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target velloway-bench >/dev/null
export VELLOWAY_WINEPREFIX="$build/wineprefix"
if grep -q 'x86_64-w64-mingw32' "$build/CMakeCache.txt"; then
  export VELLOWAY_WINEARCH=win64
fi
exec bash "$root/tools/wine-run.sh" "$build/bench/velloway-bench.exe" "$@"
