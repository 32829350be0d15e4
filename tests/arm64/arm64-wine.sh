#!/usr/bin/env bash
# Runs Windows ARM64 programs in Debian's arm64 Wine, inside the arm64 root tools/arm64-root.sh
# makes (aarch64 code emulated by qemu-user). Inside, the build folder is /mnt, so a file under
# it is Z:\mnt\… to Windows, and the root's /tmp is the build's own arm64-wine/tmp: nothing of
# a run is written into the shared root, and clones never meet in it.
#   arm64-wine.sh BUILD PREFIX start              make the prefix once; start its wineserver
#   arm64-wine.sh BUILD PREFIX run PROGRAM ARG... arguments under BUILD become Windows paths
#   arm64-wine.sh BUILD PREFIX stop               end the wineserver and what it runs
# The wineserver started by `start` stays until `stop` (or five idle minutes): under emulation
# every start of one costs seconds. The prefix named "display" is made and used with the
# caller's DISPLAY (and XAUTHORITY): a Wine session first started without a display cannot
# show windows later, so windows get a prefix of their own; every other prefix runs without.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)" name=$2 action=$3
shift 3
root="${VELLOWAY_ARM64_ROOT:-/var/cache/velloway/arm64-root}"
work="$build/arm64-wine"
prefix="$work/prefix-$name"
mkdir -p "$work/tmp"

environment=(HOME=/root PATH=/usr/bin:/bin WINEPREFIX="/mnt/${prefix#$build/}" WINEDEBUG=-all
  WINEDLLOVERRIDES="mscoree,mshtml=")
if [ "$name" = display ] && [ "$action" != stop ]; then
  [ -n "${DISPLAY:-}" ] || { echo "arm64-wine: the display prefix needs a DISPLAY" >&2; exit 1; }
  environment+=(DISPLAY="$DISPLAY")
  if [ -n "${XAUTHORITY:-}" ]; then
    # The display's cookie, where the programs inside can read it.
    auth="$work/tmp/xauth-$$"
    cp "$XAUTHORITY" "$auth"
    trap 'rm -f "$auth"' EXIT
    environment+=(XAUTHORITY="/tmp/${auth##*/}")
  fi
fi

# Private mounts for each program (and whatever stays running from it): /proc, /dev, the build,
# the build's /tmp, and the X sockets.
in_root() {
  # Shared: the root is never made anew while a program of ours runs in it.
  exec 9>"$root.lock"
  flock -s 9
  unshare --mount --propagation private bash -c 'r=$1 build=$2 tmp=$3; shift 3
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mount --bind "$build" "$r/mnt"
    mount --bind "$tmp" "$r/tmp"
    if [ -d /tmp/.X11-unix ]; then
      mkdir -p "$r/tmp/.X11-unix"
      mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
    fi
    exec chroot "$r" env -i "$@"' in-root "$root" "$build" "$work/tmp" "${environment[@]}" "$@"
}

case "$action" in
start)
  bash "$here/../../tools/arm64-root.sh" --check || {
    echo "arm64-wine: the arm64 root is not ready (bash tools/setup.sh --arm64-root makes it);" \
      "the ARM64 modules cannot run as Windows ARM64 code here" >&2
    exit 1
  }
  if [ ! -f "$prefix/system.reg" ]; then
    log="$work/prefix-$name.log"
    {
      in_root wineboot -i
      # A crash prints and ends: a crash dialog would wait for a click.
      in_root wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
      if [ "$name" = display ]; then
        # Xvfb has no window manager: Wine draws its own frames, and closes a box at once.
        for v in Managed Decorated; do
          in_root wine reg add 'HKCU\Software\Wine\X11 Driver' /v $v /d N /f
        done
      fi
      in_root wineserver -w
    } </dev/null >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
  fi
  in_root wineserver -p300 </dev/null >/dev/null 2>&1 || true
  # The server answers once it is up: a quick program proves the prefix works.
  in_root wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || { echo "arm64-wine: Wine does not start" >&2; exit 1; }
  ;;
stop)
  in_root wineserver -k </dev/null >/dev/null 2>&1 || true
  ;;
run)
  program=()
  for arg in "$@"; do
    if [[ "$arg" == "$build"/* ]]; then
      arg="Z:\\mnt\\${arg#$build/}"
      arg="${arg//\//\\}"
    fi
    program+=("$arg")
  done
  source "$here/../../tools/silent-start.sh"
  status=0
  run_starting_silent_once_more "arm64-wine: ${program[0]}" in_root wine "${program[@]}" </dev/null || status=$?
  exit "$status"
  ;;
*)
  echo "usage: arm64-wine.sh BUILD PREFIX start|stop|run PROGRAM ARG..." >&2
  exit 2
  ;;
esac
