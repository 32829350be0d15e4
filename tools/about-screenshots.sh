#!/usr/bin/env bash
# Photographs each module's About box on a virtual display into docs/about/NAME.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/docs/about"
mkdir -p "$out"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY="$display" VELLOWAY_WINEPREFIX="$build/wineprefix"
for m in Swapeye Lumafold Checkerveil Rowveil; do
  bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" about "$build/plugins/$m.8bf" \
    --screenshot "$out/$m.png"
done
