#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix, quietly: a 32-bit prefix for
# the x86 build, a 64-bit one (which runs both kinds) for the x64 build (VELLOWAY_WINEARCH).
# --prepare creates the prefix once. A wineserver is kept alive between programs (it ends a
# minute after the last one, five seconds without a display); neither it nor the prefix's
# services hold the caller's pipes.
set -euo pipefail
export WINEPREFIX="${VELLOWAY_WINEPREFIX:?VELLOWAY_WINEPREFIX names the prefix}"
arch="${VELLOWAY_WINEARCH:-}"
if [ -z "$arch" ] && [ -f "$WINEPREFIX/system.reg" ]; then
  arch=$(sed -n 's/^#arch=//p' "$WINEPREFIX/system.reg" | head -n 1)
fi
export WINEARCH="${arch:-win32}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
crash_setting='"ShowCrashDialog"=dword:00000000'
# Makes the prefix in a folder this script created. On a loaded machine Wine now and then fails
# at once ("could not load kernel32.dll"), leaving a prefix that every later program would take
# as made: such a folder is removed and made once more, and a second failure says why.
make_prefix() {
  local attempt
  for attempt in 1 2; do
    mkdir "$WINEPREFIX"
    if wineboot -i </dev/null >"$WINEPREFIX.boot.log" 2>&1 && wineserver -w &&
      grep -q '^#arch=' "$WINEPREFIX/system.reg" 2>/dev/null && [ -f "$WINEPREFIX/user.reg" ]; then
      return 0
    fi
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  done
  echo "wine-run: Wine could not make the prefix $WINEPREFIX:" >&2
  cat "$WINEPREFIX.boot.log" >&2
  return 1
}
if [ ! -f "$WINEPREFIX/system.reg" ] || ! grep -qF "$crash_setting" "$WINEPREFIX/user.reg" 2>/dev/null; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Wine draws its own window frames: under Xvfb there is no window manager to do it.
  ( flock 9
    if [ ! -e "$WINEPREFIX" ]; then
      make_prefix
      for v in Managed Decorated; do
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v $v /d N /f </dev/null >>"$WINEPREFIX.boot.log" 2>&1
      done
    fi
    # A program that crashes prints its backtrace and ends: on a display, Wine's crash dialog
    # would wait for a click until the test timed out.
    if ! grep -qF "$crash_setting" "$WINEPREFIX/user.reg" 2>/dev/null; then
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >>"$WINEPREFIX.boot.log" 2>&1
    fi
    wineserver -w ) 9>"$WINEPREFIX.lock"
fi
# The first program under a new server starts the prefix's services, and Wine hands each of them
# that program's stderr: they would hold the caller's pipe open until the server lingers out.
# So when the server is new (status 0; 2 when one runs already), a program with no output of
# ours starts them first, under the lock, so that a program started beside it waits for that
# (the lock's descriptor is closed for them: whatever holds it holds the lock). Once that boot is
# under way, a program started later waits inside Wine for it to end and inherits nothing from
# it: ours starts then, beside the first, which takes that program's own start (0.2 s) off a
# call that finds no server.
# The boot is most of such a call's cost (about 0.4 s of 0.55), so the server lingers
# VELLOWAY_WINE_LINGER seconds after the last program: a minute on a display, where a script
# that pauses between pictures or GIMP calling once per filter finds it still there; five seconds
# without one, since a session begun without a display can open no window to its end (a call
# with a display soon after would fail).
# Of the services Wine starts on its own, the event log, Plug and Play and the network drivers
# serve no console program: disabled once in each prefix (a note inside it says so), which takes
# two processes and a driver off every new server. The drive letters' (MountMgr) and the RPC
# service stay.
linger="${VELLOWAY_WINE_LINGER:-$([ -n "${DISPLAY:-}" ] && echo 60 || echo 5)}"
case "$linger" in
  '' | *[!0-9]*) echo "wine-run: VELLOWAY_WINE_LINGER must be a number of seconds, not '$linger'" >&2; exit 2 ;;
esac
trimmed="$WINEPREFIX/velloway-services-trimmed"
booting() {  # the prefix's boot has begun: Wine's boot program or service manager runs
  local p
  for p in $(pgrep -f 'wineboot\.exe|services\.exe' || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
( flock 9
  if wineserver -p"$linger" </dev/null >/dev/null 2>&1 9>&-; then
    if [ -f "$trimmed" ]; then
      wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- &
      starter=$!
      while kill -0 "$starter" 2>/dev/null && ! booting; do sleep 0.01; done
    else
      disable=""
      for s in Eventlog PlugPlay NDIS nsiproxy; do
        disable+="${disable:+ & }reg add HKLM\\System\\CurrentControlSet\\Services\\$s /v Start /t REG_DWORD /d 4 /f"
      done
      if wine cmd.exe /c "$disable" </dev/null >/dev/null 2>&1 9>&-; then touch "$trimmed"; fi
    fi
  fi ) 9>"$WINEPREFIX.lock"
[ "${1:-}" = "--prepare" ] && exit 0
if [ "${VELLOWAY_RETRY_SILENT_START:-}" != 1 ]; then
  exec wine "$@"
fi
source "$(dirname "$0")/silent-start.sh"
# Each start tried again is noted beside the prefix: a test reads the program's own stderr.
VELLOWAY_RETRY_LOG="$WINEPREFIX.retries.log" run_starting_silent_once_more "$(date +%T) wine-run: $1" wine "$@"
