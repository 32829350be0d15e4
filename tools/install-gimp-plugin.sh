#!/usr/bin/env bash
# Installs the GIMP 2.10 plug-in: builds velloway-host, the four .8bf files and the plug-in once
# (into build-host-x64/, as tools/velloway-host.sh does), makes the Wine prefix they run in, and
# copies the plug-in into the user's GIMP plug-in folder. GIMP then shows Filters > Velloway.
# Usage: tools/install-gimp-plugin.sh [--uninstall]
#   VELLOWAY_BUILD=DIR installs the plug-in of an x64 build folder you have already (as it is).
#   The plug-in uses the .8bf files of that build; VELLOWAY_8BF_DIR, set where GIMP starts,
#   names another folder of them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
plug_ins="${HOME}/.config/GIMP/2.10/plug-ins"
if [ "${1:-}" = "--uninstall" ]; then
  rm -f "$plug_ins/velloway-gimp"
  echo "removed $plug_ins/velloway-gimp"
  exit 0
fi
# Builds when needed and starts the host once, which makes its Wine prefix: GIMP's first start
# with the plug-in then reads the modules' property lists at once.
bash "$root/tools/velloway-host.sh" help >/dev/null
build="${VELLOWAY_BUILD:-$root/build-host-x64}"
if [ ! -x "$build/gimp/velloway-gimp" ]; then
  echo "install-gimp-plugin.sh: no gimp/velloway-gimp in $build (is libgimp2.0-dev installed? tools/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$plug_ins"
install -m 755 "$build/gimp/velloway-gimp" "$plug_ins/velloway-gimp"
echo "installed $plug_ins/velloway-gimp (using $build); start GIMP: Filters > Velloway"
