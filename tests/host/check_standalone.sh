#!/usr/bin/env bash
# The Standalone app must start under a virtual display and open its window, take the
# editor's three worked sizes and come back, and open again after it was closed.
set -euo pipefail
app="$1"
[ -x "$app" ] || { echo "missing $app"; exit 1; }

window_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w"x"h}'; }

run_check() {
  local resize="$1"
  "$app" >/tmp/orvane-standalone.log 2>&1 &
  pid=$!
  local window=""
  for _ in $(seq 1 60); do
    window="$(xdotool search --name '^The Orvane$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "app exited early"; cat /tmp/orvane-standalone.log; return 1
    fi
    sleep 0.5
  done
  if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null || true
    echo "no window within 30 s"; return 1
  fi
  echo "window shown ($(window_size "$window"))"

  if [ "$resize" = resize ]; then
    # The window holds the editor below the app's own bars: it grows and shrinks with it.
    local previous=""
    for size in "1240 772" "1700 1300" "1280 772" "1700 1300" "1280 772"; do
      read -r w h <<< "$size"
      xdotool windowsize "$window" "$w" "$((h + 60))"
      sleep 1
      kill -0 "$pid" 2>/dev/null || { echo "app died at ${w}x${h}"; cat /tmp/orvane-standalone.log; return 1; }
      local now; now="$(window_size "$window")"
      echo "resized towards ${w}x${h}: window ${now}"
      [ "$now" != "$previous" ] || { echo "the window did not follow"; kill "$pid"; return 1; }
      previous="$now"
    done
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1500x24" bash "$0" "$@"
fi
run_check resize
# Closed and opened again: the app comes back with its window.
run_check once
echo "ok"
