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
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >"$root/build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
fi

status=0
for arch in x86 x64; do
  echo "== testing $arch"
  ctest --test-dir "${builds[$arch]}" --output-on-failure -j"$(nproc)" --timeout 900 || status=1
done
for arch in x86 x64; do
  VELLOWAY_ARCH=$arch bash "$root/tools/check-reproducible.sh" "${builds[$arch]}" || status=1
done
exit $status
