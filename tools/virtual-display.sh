# Sourced: start_virtual_display PREFIX... starts a private Xvfb and exports DISPLAY and
# XAUTHORITY once the server accepts clients; at exit it ends the Wine programs of the given
# prefixes before their display goes.
# Private: the server picks a display number no other server holds (-displayfd), admits only
# clients holding its fresh cookie, and never resets, so nothing else on the machine can take
# the display or close it under the tests.
start_virtual_display() {
  virtual_display_auth=$(mktemp "${TMPDIR:-/tmp}/velloway-xauth.XXXXXX")
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server reads every cookie in its file; the display named here does not matter to it.
  xauth -q -f "$virtual_display_auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
  exec 3< <(exec Xvfb -displayfd 1 -auth "$virtual_display_auth" -noreset -nolisten tcp \
    -screen 0 1024x768x24 </dev/null 2>/dev/null)
  virtual_display_pid=$!
  virtual_display_prefixes=("$@")
  trap 'for p in "${virtual_display_prefixes[@]}"; do WINEPREFIX="$p" wineserver -k 2>/dev/null || true; done
        kill $virtual_display_pid 2>/dev/null || true; rm -f "$virtual_display_auth"' EXIT
  local number
  read -r -t 20 number <&3 || { echo "Xvfb did not start" >&2; return 1; }
  xauth -q -f "$virtual_display_auth" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"
  export DISPLAY=":$number" XAUTHORITY="$virtual_display_auth"
}
