#!/usr/bin/env bash
# Installs what is missing, builds everything for x86 and x64 and runs all tests of both under
# Wine (with a virtual display for the About box), then proves the plug-ins build reproducibly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"

declare -A builds=([x86]="$root/build" [x64]="$root/build-x64")
for arch in x86 x64; do
  echo "== building $arch"
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "${builds[$arch]}" >"$root/build-$arch.log" 2>&1 \
    || { tail -50 "$root/build-$arch.log"; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  source "$root/tools/virtual-display.sh"
  start_virtual_display "${builds[x86]}/wineprefix" "${builds[x64]}/wineprefix"
fi

status=0
for arch in x86 x64; do
  echo "== testing $arch"
  # No test is run again after a failure: tools/wine-run.sh retries only a program that Wine did
  # not start at all.
  ctest --test-dir "${builds[$arch]}" --output-on-failure -j"$(nproc)" --timeout 900 || status=1
done
for arch in x86 x64; do
  VELLOWAY_ARCH=$arch bash "$root/tools/check-reproducible.sh" "${builds[$arch]}" || status=1
done
exit $status
