#!/usr/bin/env bash
# Photographs each module's About box on a virtual display into docs/about/NAME.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/docs/about"
mkdir -p "$out"
source "$root/tools/virtual-display.sh"
start_virtual_display "$build/wineprefix"
export VELLOWAY_WINEPREFIX="$build/wineprefix"
for m in Swapeye Lumafold Checkerveil Rowveil; do
  bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" about "$build/plugins/$m.8bf" \
    --screenshot "$out/$m.png"
done
