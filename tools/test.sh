#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests under Wine (with a virtual
# display for the About box), then proves the plug-ins build reproducibly.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELLOWAY_BUILD:-$root/build}"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"

if [ -z "${DISPLAY:-}" ]; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >"$build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
fi

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
bash "$root/tools/check-reproducible.sh" "$build"
