#!/usr/bin/env bash
# Photographs each module's About box on a virtual display into docs/about/NAME.png, with
# Wine's own window frame (its caption glyphs come from fonts-wine, which setup.sh installs).
# Usage: tools/about-screenshots.sh [BUILD_DIR]   (an x86 build; made when missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
build="$(mkdir -p "$build" && cd "$build" && pwd)"  # Wine wants an absolute prefix
out="$root/docs/about"
mkdir -p "$out"
bash "$root/tools/setup.sh"
if [ ! -f "$build/bin/velloway-host.exe" ]; then
  VELLOWAY_ARCH=x86 bash "$root/tools/build.sh" "$build" -DVELLOWAY_TESTS=OFF >"$build/build.log" 2>&1 \
    || { tail -40 "$build/build.log"; exit 1; }
fi
# A prefix of its own, with Wine's fonts in its Fonts folder (this Wine does not look for them
# where fonts-wine puts them): the caption's close glyph is Marlett's, the dialog text Tahoma.
export VELLOWAY_WINEPREFIX="$build/wineprefix-about" VELLOWAY_WINEARCH=win32
bash "$root/tools/wine-run.sh" --prepare
cp /usr/share/wine/fonts/*.ttf "$VELLOWAY_WINEPREFIX/drive_c/windows/Fonts/"
source "$root/tools/virtual-display.sh"
start_virtual_display "$VELLOWAY_WINEPREFIX"
while read -r m; do
  bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" about "$build/plugins/$m.8bf" \
    --screenshot "$out/$m.png" </dev/null
done <"$build/plugins/modules.txt"
