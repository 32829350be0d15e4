#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix, quietly: a 32-bit prefix for
# the x86 build, a 64-bit one (which runs both kinds) for the x64 build (VELLOWAY_WINEARCH).
# --prepare creates the prefix once (a copy of a template, below). A wineserver is kept alive
# between programs (it ends a minute after the last one, five seconds without a display);
# neither it nor the prefix's services hold the caller's pipes.
set -euo pipefail
export WINEPREFIX="${VELLOWAY_WINEPREFIX:?VELLOWAY_WINEPREFIX names the prefix}"
arch="${VELLOWAY_WINEARCH:-}"
if [ -z "$arch" ] && [ -f "$WINEPREFIX/system.reg" ]; then
  arch=$(sed -n 's/^#arch=//p' "$WINEPREFIX/system.reg" | head -n 1)
fi
export WINEARCH="${arch:-win32}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Every prefix is a copy of a template prefix made once per clone for each architecture (in
# build-wine-templates/; VELLOWAY_WINE_TEMPLATES moves them): wineboot copies Wine's own
# programs and libraries into each prefix it makes, 0.6 GB for a 32-bit one, 1.3 GB for a
# 64-bit one, and a copy shares those files with the template by hard links.
templates="${VELLOWAY_WINE_TEMPLATES:-$(cd "$(dirname "$0")/.." && pwd)/build-wine-templates}"
stamp_name=velloway-prefix.stamp
# A template is made anew for another Wine (whose wine.inf Wine compares with the prefix's
# .update-timestamp) or another recipe (the functions below).
template_key() {
  echo "$WINEARCH-$(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || wine --version)-$(
    declare -f make_template share_with_other_templates make_prefix | sha256sum | cut -c1-8)"
}
# Makes a template. On a loaded machine Wine now and then fails at once ("could not load
# kernel32.dll"), leaving a prefix that would be taken as made: such a folder is removed and
# made once more, and a second failure says why.
make_template() {
  local dir=$1 attempt
  for attempt in 1 2; do
    rm -rf "$dir"
    mkdir -p "$dir"
    if WINEPREFIX="$dir" wineboot -i </dev/null >"$dir.boot.log" 2>&1 && WINEPREFIX="$dir" wineserver -w &&
      grep -q '^#arch=' "$dir/system.reg" 2>/dev/null && [ -f "$dir/user.reg" ]; then
      # Wine draws its own window frames: under Xvfb there is no window manager to do it. A
      # program that crashes prints its backtrace and ends: on a display, Wine's crash dialog
      # would wait for a click until the test timed out.
      for v in Managed Decorated; do
        WINEPREFIX="$dir" wine reg add 'HKCU\Software\Wine\X11 Driver' /v $v /d N /f </dev/null >>"$dir.boot.log" 2>&1
      done
      WINEPREFIX="$dir" wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >>"$dir.boot.log" 2>&1
      WINEPREFIX="$dir" wineserver -w
      if grep -qF '"ShowCrashDialog"=dword:00000000' "$dir/user.reg"; then
        return 0
      fi
    fi
    WINEPREFIX="$dir" wineserver -k 2>/dev/null || true
    rm -rf "$dir"
  done
  echo "wine-run: Wine could not make the prefix template $dir:" >&2
  cat "$dir.boot.log" >&2
  return 1
}
# What Wine installs from its own files (programs, libraries, code pages): never written in a
# prefix, so shared. Wine writes into the other files in place (the registry, when a file has
# several links; .ini files), which would reach the template and every copy of it.
shared_files='.*\.(dll|exe|drv|sys|vxd|ocx|cpl|acm|tlb|ds|ax|com|mod|msstyles|nls)'
# A 64-bit prefix holds the 32-bit libraries a 32-bit one holds (in syswow64, not system32):
# a new template's files that are byte for byte another template's become links to them.
share_with_other_templates() {
  local new=$1 other rel mirror
  for other in "$templates"/*/; do
    other=${other%/}
    if [ "$other" = "$new" ] || [ ! -f "$other/$stamp_name" ]; then continue; fi
    (cd "$new" && find . -regextype posix-extended -type f -iregex "$shared_files") | while IFS= read -r rel; do
      case "$rel" in
        */system32/*) mirror=${rel/\/system32\//\/syswow64\/} ;;
        */syswow64/*) mirror=${rel/\/syswow64\//\/system32\/} ;;
        *) mirror=$rel ;;
      esac
      if [ -f "$other/$mirror" ] && cmp -s "$new/$rel" "$other/$mirror"; then
        ln -f "$other/$mirror" "$new/$rel"
      fi
    done
  done
}
# The prefix, copied from the template (made first when missing), sharing the files Wine
# installs; on another filesystem than the templates, a whole copy.
make_prefix() {
  local key template new="$WINEPREFIX.new"
  key=$(template_key)
  template="$templates/$key"
  mkdir -p "$templates"
  ( flock 8
    if [ "$(cat "$template/$stamp_name" 2>/dev/null)" != "$key" ]; then
      make_template "$template"
      share_with_other_templates "$template"
      echo "$key" >"$template/$stamp_name"
      # Templates of an older Wine or recipe: the prefixes made from them keep their files.
      for old in "$templates/$WINEARCH"-*; do
        if [ "$old" != "$template" ] && [ -d "$old" ]; then rm -rf "$old" "$old.boot.log"; fi
      done
    fi
    rm -rf "$new"
    if cp -al "$template" "$new" 2>/dev/null; then
      (cd "$new" && find . -regextype posix-extended -type f ! -iregex "$shared_files" -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' copy {} +)
    else
      rm -rf "$new"
      cp -a "$template" "$new"
    fi ) 8>"$templates/lock"
  mv "$new" "$WINEPREFIX"
}
# Ready: made from the current template. A prefix made here from an older one (or by the former
# wineboot in place, which left its log beside it) is made anew: Wine would otherwise update it
# in place, through the links. Any other prefix is used as it is, with the crash setting added.
prefix_ready() {
  if [ -f "$WINEPREFIX/$stamp_name" ] || [ -f "$WINEPREFIX.boot.log" ]; then
    [ "$(cat "$WINEPREFIX/$stamp_name" 2>/dev/null)" = "$(template_key)" ]
  else
    [ -f "$WINEPREFIX/system.reg" ] && grep -qF "$crash_setting" "$WINEPREFIX/user.reg" 2>/dev/null
  fi
}
crash_setting='"ShowCrashDialog"=dword:00000000'
if ! prefix_ready; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  ( flock 9
    if ! prefix_ready; then
      if [ -f "$WINEPREFIX/$stamp_name" ] || [ -f "$WINEPREFIX.boot.log" ] || [ ! -e "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        rm -rf "$WINEPREFIX" "$WINEPREFIX.boot.log"
        make_prefix
      else
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
        wineserver -w
      fi
    fi ) 9>"$WINEPREFIX.lock"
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
