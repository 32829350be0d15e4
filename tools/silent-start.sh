# Sourced: run_starting_silent_once_more LABEL COMMAND... runs a test program under Wine and
# passes on its output and status. On a loaded machine Wine now and then fails to start a
# program at all: it exits printing nothing, or its start-up fallback says only that
# "ShellExecuteEx failed" (on stdout, status 1). Test programs always print before they do
# anything and never print that, so those two, and only those, are tried once more; a program
# that ran and failed is never rerun. This is the only layer that retries. The note that it did
# goes to $VELLOWAY_RETRY_LOG (stderr when unset), so that what the program printed stays its own.
run_starting_silent_once_more() {
  local label=$1 out err status attempt
  shift
  out=$(mktemp) err=$(mktemp)
  for attempt in 1 2; do
    status=0
    "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ "$attempt" = 1 ] && [ ! -s "$err" ] &&
      { [ ! -s "$out" ] || wine_did_not_start "$out"; }; then
      echo "$label: Wine did not start it (status $status: $(tr '\r\n' '  ' <"$out")); starting it once more" \
        >>"${VELLOWAY_RETRY_LOG:-/dev/stderr}"
      continue
    fi
    break
  done
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  return "$status"
}

# Whether FILE holds nothing but the message of Wine's start-up fallback failing.
wine_did_not_start() {
  grep -q 'ShellExecuteEx failed' "$1" &&
    ! grep -v -e 'ShellExecuteEx failed' -e 'could not be started' -e '^[[:space:]]*$' "$1" | grep -q .
}
