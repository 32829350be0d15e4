#!/usr/bin/env bash
# Configures and builds everything (plug-ins, our host, tests) into the build folder.
# arm64 is Windows on ARM, and x64-nocrt the x64 modules linked as the arm64 ones are (clang, no C
# run-time), whose folder the x64 tests are pointed at by the x64-nocrt test build.
# Usage: [VELLOWAY_ARCH=x86|x64|arm64|x64-nocrt] tools/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
case "${VELLOWAY_ARCH:-x86}" in
  x86) toolchain=mingw-i686.cmake ;;
  x64) toolchain=mingw-x86_64.cmake ;;
  arm64) toolchain=clang-aarch64.cmake ;;
  x64-nocrt) toolchain=clang-x86_64.cmake ;;
  *) echo "VELLOWAY_ARCH must be x86, x64, arm64 or x64-nocrt" >&2; exit 2 ;;
esac
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" "$@" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)"
