#!/usr/bin/env bash
# Photographs each module's About box on a virtual display into docs/about/NAME.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/docs/about"
mkdir -p "$out"
# Xvfb picks a free display itself and says which once it is ready.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp </dev/null 2>/dev/null)
xvfb=$!
# Wine's programs go before their display does.
trap 'WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
read -r -t 20 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" VELLOWAY_WINEPREFIX="$build/wineprefix"
for m in Swapeye Lumafold Checkerveil Rowveil; do
  bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" about "$build/plugins/$m.8bf" \
    --screenshot "$out/$m.png"
done
