#!/usr/bin/env bash
# The Standalone app resized by the window manager, larger, smaller, wider and taller in
# turn, then maximised and restored: after each the curves of Init lie where a fresh
# paint puts them.
#
#   check_standalone_resize.sh <app> <orvane_test_host>
#
# Runs under a window manager (openbox) on the display DISPLAY names.
set -u
app="$1"
host="$2"
[ -x "$app" ] && [ -x "$host" ] || { echo "missing $app or $host"; exit 1; }
command -v xdotool > /dev/null && command -v openbox > /dev/null || { echo "xdotool or openbox missing: skipped"; exit 77; }

log="$(mktemp)"
openbox > /dev/null 2>&1 &
wm=$!
"$app" > "$log" 2>&1 &
pid=$!
trap 'kill "$pid" "$wm" 2> /dev/null; rm -f "$log"' EXIT

window=""
for _ in $(seq 1 60); do
  window="$(xdotool search --name '^The Orvane$' 2> /dev/null | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$pid" 2> /dev/null || { echo "app exited early"; cat "$log"; exit 1; }
  sleep 0.5
done
[ -n "$window" ] || { echo "no window within 30 s"; exit 1; }
sleep 2

window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w" "h}'; }
failed=0
check_curves() {
  # Past the next few ticks of the editor, which build its curves for the new size.
  sleep 1.5
  read -r nw nh <<< "$(window_size "$window")"
  "$host" standalone-curves "$window" "$nw" "$nh" || failed=1
}
# The window holds the editor under the app's own bars (60 px).
for size in "1700 1360" "1280 832" "1600 1060" "1240 960" "1400 832"; do
  read -r w h <<< "$size"
  xdotool windowsize "$window" "$w" "$h"
  check_curves
done
# Maximised and restored by the window manager.
for state in on off; do
  "$host" window-maximise "$window" "$state" || failed=1
  check_curves
done
exit $failed
