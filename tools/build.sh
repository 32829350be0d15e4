#!/usr/bin/env bash
# Configures and builds everything (plug-ins, our host, tests) into the build folder.
# Usage: [VELLOWAY_ARCH=x86|x64] tools/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
shift || true
case "${VELLOWAY_ARCH:-x86}" in
  x86) toolchain=mingw-i686.cmake ;;
  x64) toolchain=mingw-x86_64.cmake ;;
  *) echo "VELLOWAY_ARCH must be x86 or x64" >&2; exit 2 ;;
esac
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" "$@" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)"
