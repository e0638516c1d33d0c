#!/usr/bin/env bash
# An editor was opened (and left open, or closed again) when the display goes away: the
# host plays on and ends normally later. The host command prints "display may end" once
# its editor is in the state to test; the private X server started here is ended then.
#
#   check_display_lost.sh <host command ...>
set -u
command -v Xvfb > /dev/null || { echo "Xvfb missing: skipped"; exit 77; }

. "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
start_private_display 1920x1500x24 || { echo "no private display came up"; kill "$server" 2> /dev/null; exit 77; }

log="$(mktemp)"
trap 'rm -f "$log"; kill "$server" 2> /dev/null' EXIT
DISPLAY=":$display" "$@" > "$log" 2>&1 &
host=$!
for _ in $(seq 600); do
  grep -q "display may end" "$log" && break
  kill -0 "$host" 2> /dev/null || break
  sleep 0.1
done
kill "$server"
wait "$server" 2> /dev/null
wait "$host"
status=$?
cat "$log"
if [ "$status" -eq 77 ]; then exit 77; fi
if [ "$status" -eq 0 ]; then
  echo "ok   the host played on and ended normally after its display went away"
else
  echo "FAIL the host ended with status $status after its display went away"
fi
exit $status
