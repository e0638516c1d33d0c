#!/usr/bin/env bash
# The Standalone app must start under a virtual display and open its window.
set -euo pipefail
app="$1"
[ -x "$app" ] || { echo "missing $app"; exit 1; }
run_check() {
  "$app" >/tmp/orvane-standalone.log 2>&1 &
  pid=$!
  for _ in $(seq 1 60); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"The Orvane"'; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "window shown"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "app exited early"; cat /tmp/orvane-standalone.log; return 1
    fi
    sleep 0.5
  done
  kill "$pid" 2>/dev/null || true
  echo "no window within 30 s"; return 1
}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
fi
run_check
