#!/usr/bin/env bash
# Instances that never open an editor make no connection to the display DISPLAY
# names, and that display going away while they play does not end the host.
#
#   check_display.sh <host command ...>
#
# The host command loads a few instances, prints "instances playing" once they
# play, and plays in real time for some seconds; it runs with DISPLAY naming a
# private X server started here, which is ended while it plays.
set -u
command -v Xvfb > /dev/null && command -v ss > /dev/null || { echo "Xvfb or ss missing: skipped"; exit 77; }

. "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"
start_private_display 640x480x24 || { echo "no private display came up"; kill "$server" 2> /dev/null; exit 77; }

# Connections the server has accepted (its end of each names the socket).
clients() { ss -xH state established 2>/dev/null | grep -c "/tmp/.X11-unix/X$display " || true; }

log="$(mktemp)"
trap 'rm -f "$log"; kill "$server" 2> /dev/null' EXIT
before=$(clients)
DISPLAY=":$display" "$@" > "$log" 2>&1 &
host=$!
for _ in $(seq 600); do
  grep -q "instances playing" "$log" && break
  kill -0 "$host" 2> /dev/null || break
  sleep 0.1
done
sleep 1
during=$(clients)
kill "$server"
wait "$server" 2> /dev/null
wait "$host"
status=$?
cat "$log"

failed=0
if [ "$during" -eq "$before" ]; then
  echo "ok   no connection to the display while the instances play ($during before and during)"
else
  echo "FAIL the display had $before connections before the instances and $during while they played"
  failed=1
fi
if [ "$status" -eq 0 ]; then
  echo "ok   the host played on and ended normally after its display went away"
else
  echo "FAIL the host ended with status $status after its display went away"
  failed=1
fi
exit $failed
