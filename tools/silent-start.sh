# Sourced: run_starting_silent_once_more LABEL COMMAND... runs a test program under Wine and
# passes on its output and status. Test programs always print before they do anything, and on
# a loaded machine Wine now and then exits without starting one, printing nothing at all. That,
# and only that, is tried once more; a program that ran and failed is never rerun. This is the
# only layer that retries.
run_starting_silent_once_more() {
  local label=$1 out err status attempt
  shift
  out=$(mktemp) err=$(mktemp)
  for attempt in 1 2; do
    status=0
    "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$attempt" = 1 ]; then
      echo "$label: Wine did not start it (status $status, no output); starting it once more" >&2
      continue
    fi
    break
  done
  cat "$out"
  cat "$err" >&2
  rm -f "$out" "$err"
  return "$status"
}
