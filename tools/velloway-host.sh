#!/usr/bin/env bash
# velloway-host from a fresh clone: builds the host (and the four plug-ins) once into a folder
# of its own, makes its Wine prefix, and runs it with the arguments given.
# Usage: tools/velloway-host.sh [--x86] COMMAND ARGS...   (see: tools/velloway-host.sh help)
#   The 64-bit host by default; --x86 the 32-bit one. The plug-ins built with it are in
#   build-host-ARCH/plugins/, rebuilt when the sources change (set-up and cmake run only then).
#   VELLOWAY_BUILD=DIR uses an existing build folder of that architecture as it is, without
#   building (for example build-x64 from tools/test.sh).
set -euo pipefail
# Signals are caught from the first line (how, and why not sent on, is told below): one that
# comes before the program is under way ends this script once the step under way (a build, a
# look at the sources) has ended, with the stop's words and code; nothing has been written.
early="" stop_dir=""
hand_on() {
  if [ -z "$stop_dir" ]; then
    early=${early:-$1}
    return 0
  fi
  echo "$1" >>"$stop_dir/signals"
  mv "$stop_dir/unclaimed" "$stop_dir/refused" 2>/dev/null || true
}
stop_if_asked() {
  local how code
  case "$early" in
    '') return 0 ;;
    SIGINT) how="cancelled (Ctrl-C)" code=130 ;;
    SIGTERM) how="stopped (SIGTERM)" code=143 ;;
    *) how="stopped (SIGHUP)" code=129 ;;
  esac
  echo "velloway-host: $how before the run began; nothing written" >&2
  exit "$code"
}
trap 'hand_on SIGINT' INT
trap 'hand_on SIGTERM' TERM
trap 'hand_on SIGHUP' HUP
trap 'stop_if_asked' ERR  # a step the signal cut short fails: the signal is the answer
root="$(cd "$(dirname "$0")/.." && pwd)"
arch=x64
case "${1:-}" in
  --x86) arch=x86; shift ;;
  --x64) shift ;;
esac
if [ -n "${VELLOWAY_BUILD:-}" ]; then
  build="$(cd "$VELLOWAY_BUILD" && pwd)"  # Wine wants an absolute prefix
  if [ ! -f "$build/bin/velloway-host.exe" ]; then
    stop_if_asked
    echo "velloway-host.sh: no bin/velloway-host.exe in $build; build it with tools/build.sh $build" >&2
    exit 2
  fi
  built=x64
  grep -q '^CMAKE_TOOLCHAIN_FILE.*mingw-i686' "$build/CMakeCache.txt" 2>/dev/null && built=x86
  if [ "$built" != "$arch" ]; then
    stop_if_asked
    echo "velloway-host.sh: $build holds the $built build, not $arch" >&2
    exit 2
  fi
else
  build="$root/build-host-$arch"
  log="$build/velloway-host-build.log"
  # Touched as a build of the sources begins: a source newer than it (or a folder whose entries
  # changed) has not been built. Looking costs a few milliseconds; set-up and cmake seconds.
  stamp="$build/velloway-host-sources.stamp"
  changed() {
    [ ! -f "$build/bin/velloway-host.exe" ] || [ ! -f "$stamp" ] && return 0
    [ -n "$(find "$root" \( -path "$root/.git" -o -path "$root/build*" -o -path "$root/out" \
              -o -path "$root/dist" -o -name __pycache__ \) -prune -o -newer "$stamp" -print -quit)" ]
  }
  if changed; then
    bash "$root/tools/setup.sh"  # quick when everything is installed
    mkdir -p "$build"
    touch "$stamp.new"
    if [ ! -f "$build/CMakeCache.txt" ]; then
      echo "velloway-host.sh: building the $arch host into $build (once; a few minutes)" >&2
      VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "$build" -DVELLOWAY_TESTS=OFF >"$log" 2>&1 \
        || { stop_if_asked; tail -40 "$log" >&2; exit 1; }
    else
      # Up to date in a second or two; rebuilt when the sources have changed.
      cmake --build "$build" -j"$(nproc)" >"$log" 2>&1 || { stop_if_asked; tail -40 "$log" >&2; exit 1; }
    fi
    mv "$stamp.new" "$stamp"
  elif ! command -v wine >/dev/null; then
    bash "$root/tools/setup.sh"  # built, but Wine has gone
  fi
fi

# VELLOWAY_HOST_WINEPREFIX names another prefix for the build's host (a test that runs the host
# under a temporary folder of its own, and so a Wine server of its own, gives it its own prefix:
# two servers must never share one).
export VELLOWAY_WINEPREFIX="${VELLOWAY_HOST_WINEPREFIX:-$build/wineprefix}"
if [ "$arch" = x64 ]; then export VELLOWAY_WINEARCH=win64; else export VELLOWAY_WINEARCH=win32; fi
# A Unix signal is no way to stop a Wine program: Wine ends it at once on SIGTERM and SIGHUP,
# leaving its files behind, and a SIGINT that comes as a program starts (or starts another) can
# be lost or leave a process stuck. So the program runs in a process group of its own (signals
# sent to ours, as `timeout`, a service manager or a terminal send them, reach this script
# alone), and each signal is written as a line of the file VELLOWAY_STOP_SIGNAL names, which
# the program watches: it ends the run as Ctrl-C does, with that signal's words and exit code
# (130, 143, 129). The program first takes the file VELLOWAY_START_CLAIM names; a signal that
# comes before takes it instead, and the program, finding it gone, ends at once.
stop_if_asked
# Named here, not by mktemp, so that the folder is known (and removed) whenever a signal comes.
made=""
trap '[ -z "$made" ] || rm -rf "$made"' EXIT
for attempt in 1 2 3 4 5; do
  made="${TMPDIR:-/tmp}/velloway-host.$$.$RANDOM$RANDOM"
  if mkdir -m 700 "$made" 2>/dev/null; then break; fi
  stop_if_asked
  made=""
done
if [ -z "$made" ]; then
  echo "velloway-host.sh: could not make a folder of its own in ${TMPDIR:-/tmp}" >&2
  exit 1
fi
: >"$made/unclaimed"
stop_dir=$made
stop_if_asked
win_dir="Z:${stop_dir//\//\\}"
export VELLOWAY_STOP_SIGNAL="$win_dir\\signals"
export VELLOWAY_START_CLAIM="$win_dir\\unclaimed"
set -m
bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" "$@" &
child=$!
set +m
# `wait` returns early when a signal is handed on; the program's own code comes once it ends.
while :; do
  code=0
  wait "$child" || code=$?
  kill -0 "$child" 2>/dev/null || break
done
exit "$code"
