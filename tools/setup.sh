#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Idempotent: quick when all is there.
# --arm64-root also makes ready the arm64 Debian root the ARM64 Wine tests run in (tools/arm64-root.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

packages=(
  cmake make g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth googletest libstb-dev zip
  fonts-dejavu-core imagemagick icoutils python3-pil x11-utils xdotool cppcheck clang-format
  clang-15 lld-15 llvm-15 g++-aarch64-linux-gnu qemu-user-static python3-pefile
  # native sanitizer builds and fuzzing: clang-15 with its sanitizer run-times
  # (libclang-common-15-dev holds libclang_rt.asan and .ubsan) and libFuzzer
  libclang-common-15-dev libfuzzer-15-dev
  libz-mingw-w64-dev libvips-tools bc zlib1g-dev
  fonts-wine lomiri-wallpapers-16.04
  # the arm64 root of the ARM64 Wine tests
  debootstrap
  # third-party readers built from Debian's sources for mingw (tools/third-party.sh); the
  # benchmark's one-process libvips program
  nasm dpkg-dev libvips-dev
  # more photographs for the benchmark's batch, and GNU parallel for running libvips over it
  ukui-wallpapers lomiri-wallpapers-20.04 mate-backgrounds parallel
  # the GIMP plug-in (gimp/) and its headless tests (tests/gimp/)
  gimp libgimp2.0-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ "${1:-}" = "--arm64-root" ]; then
  bash "$here/arm64-root.sh"
fi
