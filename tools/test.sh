#!/usr/bin/env bash
# Installs what is missing, builds everything for x86 and x64 and runs all tests of both under
# Wine (with a virtual display for the About box), then proves the plug-ins build reproducibly.
# The ARM64 modules run as Windows ARM64 code, driven by our ARM64 host in Debian's arm64 Wine
# under qemu-user (in an arm64 root made once per machine); they are also checked as files, and
# their row routines run natively built under qemu. The x64 modules linked as the ARM64 ones
# are (clang, no C run-time) go through the whole x64 suite under Wine. Checked builds
# (undefined-behaviour traps) run the host-driving tests again, and the code without Windows in
# it runs natively under the sanitizers and the fuzzers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
# The arm64 root, made while the builds run when this machine has none yet (about 6 minutes).
mkdir -p "$root/build-arm64"
bash "$root/tools/setup.sh" --arm64-root >"$root/build-arm64/arm64-root.log" 2>&1 &
arm64_root=$!
# Every C and C++ file formatted as .clang-format says, before anything is built.
bash "$root/tools/check-format.sh"

declare -A builds=([x86]="$root/build" [x64]="$root/build-x64")
# x64-nocrt: the clang-linked modules, and an x64 test build whose tests load them. arm64 compares
# its resources with the x64 modules. The checked builds trap at undefined behaviour.
nocrt_tests="$root/build-x64-nocrt-tests"
declare -A checked=([x86]="$root/build-checked" [x64]="$root/build-checked-x64")
all=(
  "x86 ${builds[x86]}"
  "x64 ${builds[x64]}"
  "x64-nocrt $root/build-x64-nocrt -DVELLOWAY_TESTS=OFF"
  "x64 $nocrt_tests -DVELLOWAY_MODULES_UNDER_TEST=$root/build-x64-nocrt/plugins"
  "arm64 $root/build-arm64 -DVELLOWAY_X64_PLUGINS=${builds[x64]}/plugins"
  "x86 ${checked[x86]} -DVELLOWAY_CHECKED=ON"
  "x64 ${checked[x64]} -DVELLOWAY_CHECKED=ON"
)
for line in "${all[@]}"; do
  read -r arch dir args <<<"$line"
  echo "== building $arch in ${dir#$root/}"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "$dir" $args >"$dir/build.log" 2>&1 \
    || { tail -50 "$dir/build.log"; exit 1; }
done
# The tests that drive the modules through hosts, run again against the checked modules.
checked_tests=(module_traps stress_tests kernel_module_runs_tests host_profile_tests hostile_host_tests)

# Always a display of our own, also when the caller has one: the About boxes must not open on a
# person's screen, nor the tests depend on what else is drawn there.
source "$root/tools/virtual-display.sh"
prefixes=()
for dir in "${builds[x86]}" "${builds[x64]}" "$nocrt_tests" "${checked[x86]}" "${checked[x64]}"; do
  prefixes+=("$dir/wineprefix" "$dir/wineprefix-no-display")
done
start_virtual_display "${prefixes[@]}"

status=0
# VELLOWAY_CTEST_ARGS adds ctest options to every run (e.g. --schedule-random).
read -r -a ctest_extra <<<"${VELLOWAY_CTEST_ARGS:-}"
# Without the root the ARM64 Wine tests fail, and say why.
wait $arm64_root || { cat "$root/build-arm64/arm64-root.log"; status=1; }
# No test is run again after a failure: tools/wine-run.sh retries only a program that Wine did
# not start at all.
for dir in "${builds[x86]}" "${builds[x64]}" "$nocrt_tests" "$root/build-arm64"; do
  echo "== testing ${dir#$root/}"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900 "${ctest_extra[@]}" || status=1
done
for arch in x86 x64; do
  echo "== testing ${checked[$arch]#$root/} (checked modules)"
  ctest --test-dir "${checked[$arch]}" --output-on-failure -j"$(nproc)" --timeout 900 "${ctest_extra[@]}" \
    -R "^($(IFS='|'; echo "${checked_tests[*]}"))\$" || status=1
done
# Every program Wine did not start and that was started once more, for the record.
for log in "$root"/build*/wineprefix*.retries.log; do
  if [ -f "$log" ]; then echo "== Wine start retries (${log#$root/})"; cat "$log"; fi
done
# The row routines, the property-list reader and the picture decoder as native programs under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a few seconds of each fuzz target.
echo "== native sanitizer builds and fuzzing"
bash "$root/tests/native/run.sh" "$root/build-native" "${builds[x64]}/plugins" || status=1
for arch in x86 x64 arm64; do
  dir="${builds[$arch]:-$root/build-$arch}"
  VELLOWAY_ARCH=$arch bash "$root/tools/check-reproducible.sh" "$dir" || status=1
done
exit $status
