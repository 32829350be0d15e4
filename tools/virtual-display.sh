# Sourced: start_virtual_display PREFIX... starts Xvfb on a display it picks itself, exports
# DISPLAY once the server is ready, and at exit ends the Wine programs of the given prefixes
# before their display goes.
start_virtual_display() {
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp </dev/null 2>/dev/null)
  virtual_display_pid=$!
  virtual_display_prefixes=("$@")
  trap 'for p in "${virtual_display_prefixes[@]}"; do WINEPREFIX="$p" wineserver -k 2>/dev/null || true; done
        kill $virtual_display_pid 2>/dev/null || true' EXIT
  local number
  read -r -t 20 number <&3 || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
}
