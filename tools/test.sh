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
# The checked builds: modules that trap on undefined behaviour (VELLOWAY_CHECKED), which run
# the tests named here a second time. Each name is a test of both builds.
declare -A checked=([x86]="$root/build-checked" [x64]="$root/build-checked-x64")
checked_tests=(stress_tests kernel_module_runs_tests)
for arch in x86 x64; do
  echo "== building $arch, checked"
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "${checked[$arch]}" -DVELLOWAY_CHECKED=ON \
    >"$root/build-checked-$arch.log" 2>&1 || { tail -50 "$root/build-checked-$arch.log"; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
  source "$root/tools/virtual-display.sh"
  start_virtual_display "${builds[x86]}/wineprefix" "${builds[x64]}/wineprefix" \
    "${checked[x86]}/wineprefix" "${checked[x64]}/wineprefix"
fi

status=0
for arch in x86 x64; do
  echo "== testing $arch"
  # A test that fails is run once more: now and then Wine fails to start a program on a loaded
  # machine. A fault in our code fails both times.
  ctest --test-dir "${builds[$arch]}" --output-on-failure -j"$(nproc)" --timeout 900 \
    --repeat until-pass:2 || status=1
done
for arch in x86 x64; do
  echo "== testing $arch, checked"
  ctest --test-dir "${checked[$arch]}" --output-on-failure -j"$(nproc)" --timeout 900 \
    --repeat until-pass:2 -R "^($(IFS='|'; echo "${checked_tests[*]}"))\$" || status=1
done
# The row routines, the property-list reader and the picture decoder as native programs under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a few seconds of each fuzz target.
echo "== native sanitizer builds and fuzzing"
bash "$root/tests/native/run.sh" "$root/build-native" "${builds[x64]}/plugins" || status=1
for arch in x86 x64; do
  VELLOWAY_ARCH=$arch bash "$root/tools/check-reproducible.sh" "${builds[$arch]}" || status=1
done
exit $status
