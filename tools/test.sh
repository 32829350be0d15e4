#!/usr/bin/env bash
# Installs what is missing, builds everything for x86 and x64 and runs all tests of both under
# Wine (with a virtual display for the About box), then proves the plug-ins build reproducibly.
# ARM64 cannot run here: its modules are checked as files and its row routines run natively
# built under qemu; the x64 modules linked as the ARM64 ones are (clang, no C run-time) go
# through the whole x64 suite under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"

declare -A builds=([x86]="$root/build" [x64]="$root/build-x64")
for arch in x86 x64; do
  echo "== building $arch"
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "${builds[$arch]}" >"$root/build-$arch.log" 2>&1 \
    || { tail -50 "$root/build-$arch.log"; exit 1; }
done
# x64-nocrt: the clang-linked modules, and an x64 test build whose tests load them. arm64 compares
# its resources with the x64 modules.
nocrt_tests="$root/build-x64-nocrt-tests"
extra=(
  "x64-nocrt $root/build-x64-nocrt -DVELLOWAY_TESTS=OFF"
  "x64 $nocrt_tests -DVELLOWAY_MODULES_UNDER_TEST=$root/build-x64-nocrt/plugins"
  "arm64 $root/build-arm64 -DVELLOWAY_X64_PLUGINS=${builds[x64]}/plugins"
)
for line in "${extra[@]}"; do
  read -r arch dir args <<<"$line"
  echo "== building $arch in ${dir#$root/}"
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "$dir" $args >"$dir.log" 2>&1 \
    || { tail -50 "$dir.log"; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  source "$root/tools/virtual-display.sh"
  start_virtual_display "${builds[x86]}/wineprefix" "${builds[x64]}/wineprefix" "$nocrt_tests/wineprefix"
fi

status=0
for dir in "${builds[x86]}" "${builds[x64]}" "$nocrt_tests" "$root/build-arm64"; do
  echo "== testing ${dir#$root/}"
  # No test is run again after a failure: tools/wine-run.sh retries only a program that Wine did
  # not start at all.
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900 || status=1
done
for arch in x86 x64 arm64; do
  dir="${builds[$arch]:-$root/build-$arch}"
  VELLOWAY_ARCH=$arch bash "$root/tools/check-reproducible.sh" "$dir" || status=1
done
exit $status
