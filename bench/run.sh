#!/usr/bin/env bash
# Builds the benchmark and runs it under Wine: row throughput of every kernel against memcpy,
# then whole 8192x8192 images through our host against a module that does nothing.
# Usage: bench/run.sh BUILD_DIR [velloway-bench arguments: --rows, --image, --side N]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:?usage: bench/run.sh BUILD_DIR [--rows] [--image] [--side N]}")"
shift
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target velloway-bench >/dev/null
export VELLOWAY_WINEPREFIX="$build/wineprefix"
exec bash "$root/tools/wine-run.sh" "$build/bench/velloway-bench.exe" "$@"
