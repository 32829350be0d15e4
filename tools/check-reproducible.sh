#!/usr/bin/env bash
# Builds the plug-ins afresh in a second folder and compares them byte for byte with the
# given build: the same source must give the same .8bf files. VELLOWAY_ARCH picks x86 or x64.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
second="$(mktemp -d)"
trap 'rm -rf "$second"' EXIT
bash "$root/tools/build.sh" "$second" -DVELLOWAY_TESTS=OFF >/dev/null
status=0
while read -r m; do
  if cmp -s "$build/plugins/$m.8bf" "$second/plugins/$m.8bf"; then
    echo "reproducible (${VELLOWAY_ARCH:-x86}): $m.8bf $(sha256sum "$build/plugins/$m.8bf" | cut -c1-16)"
  else
    echo "NOT reproducible: $m.8bf differs between two clean builds"
    status=1
  fi
done <"$build/plugins/modules.txt"
exit $status
