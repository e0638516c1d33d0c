#!/usr/bin/env bash
# The Standalone app must start under a virtual display and open its window, take the
# editor's three worked sizes and come back, and open again after it was closed; on a
# screen smaller than its window (1366x768, or 1920x1080 at twice the scale) it opens
# with its title bar on the screen.
set -euo pipefail
app="$1"
[ -x "$app" ] || { echo "missing $app"; exit 1; }

# Run on a display of its own by the check below: opens the app under a window manager
# (at the scale given, through the desktop's settings) and checks that its frame's top
# left corner lies on the screen.
if [ "${2:-}" = --opens-on-screen ]; then
  scale="${3:-1}"
  export HOME; HOME="$(mktemp -d)" # no window position kept from an earlier run
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$HOME"' EXIT
  if [ "$scale" != 1 ]; then
    printf 'Gdk/WindowScalingFactor %s\n' "$scale" > "$HOME/xsettings.conf"
    xsettingsd -c "$HOME/xsettings.conf" >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.5
  fi
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  "$app" >/dev/null 2>&1 &
  pids+=($!)
  window=""
  for _ in $(seq 1 60); do
    window="$(xdotool search --name '^The Orvane$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { echo "no window within 30 s"; exit 1; }
  sleep 1
  read -r x y <<< "$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x" "y}')"
  echo "$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w"x"h}') at scale ${scale}: the window opens at (${x}, ${y})"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] || { echo "its title bar is off the screen"; exit 1; }
  exit 0
fi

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
  if [ "$resize" = resize ] && [ -n "${wm_pid:-}" ]; then
    check_window_manager_limits "$window" || { kill "$pid"; return 1; }
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Save As... from the preset menu, then typing at once, without a click into the box:
# the typed name replaces the one shown and Return saves it; Escape cancels.
check_save_box_keys() {
  local data; data="$(mktemp -d)"
  HOME="$data" XDG_DATA_HOME="$data" "$app" >/tmp/orvane-standalone.log 2>&1 &
  local pid=$! window=""
  for _ in $(seq 1 60); do
    window="$(xdotool search --name '^The Orvane$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { echo "no window within 30 s"; kill "$pid"; return 1; }
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The editor sits at the bottom of the window, centred; the preset name button lies
  # at (1015, 34) in it at the default size.
  local nameX=$((X + (WIDTH - 1280) / 2 + 1015)) nameY=$((Y + HEIGHT - 772 - (WIDTH - 1280) / 2 + 34))
  local folder="$data/Kavrin Audio/The Orvane/Presets/User" status=0
  save_as() {
    xdotool mousemove "$nameX" "$nameY" click 1
    sleep 0.7
    xdotool key Up Return # the menu's last item, "Save As..."
    sleep 1
    xdotool type --delay 40 "$1"
    xdotool key "$2"
    sleep 0.7
  }
  save_as Typed Return
  [ -f "$folder/Typed.tovpreset" ] || { echo "typing into the save box right after Save As... saved nothing"; status=1; }
  save_as Other Escape
  [ ! -e "$folder/Other.tovpreset" ] || { echo "Escape in the save box saved"; status=1; }
  echo "save box: typed without a click: $(ls "$folder" 2>/dev/null | tr '\n' ' ')"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data"
  return "$status"
}

# The window manager knows the window's limits (WM_NORMAL_HINTS), so that its
# resizes below the smallest or above the largest size leave the window within them
# and the editor whole.
check_window_manager_limits() {
  local window="$1" hints min max
  hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
  min="$(awk '/program specified minimum size/{print $5" "$7}' <<< "$hints")"
  max="$(awk '/program specified maximum size/{print $5" "$7}' <<< "$hints")"
  echo "window manager limits: min ${min:-none}, max ${max:-none}"
  [ -n "$min" ] && [ -n "$max" ] || { echo "the window publishes no size limits"; echo "$hints"; return 1; }
  read -r minw minh <<< "$min"
  read -r maxw maxh <<< "$max"
  # The editor's limits (1240x772 to 1700x1300) plus the app's frame round it.
  [ "$((minw - 1240))" -eq "$((maxw - 1700))" ] && [ "$((minh - 772))" -eq "$((maxh - 1300))" ] \
    && [ "$minw" -ge 1240 ] && [ "$minh" -ge 772 ] || { echo "limits do not match the editor's"; return 1; }
  for size in "800 500" "1000 900" "1300 600" "1240 772" "2400 2000" "1800 1000" "1400 900"; do
    read -r w h <<< "$size"
    xdotool windowsize "$window" "$w" "$h"
    sleep 1
    read -r nw nh <<< "$(window_size "$window" | tr x ' ')"
    echo "window manager resize to ${w}x${h}: window ${nw}x${nh}"
    if [ "$nw" -lt "$minw" ] || [ "$nh" -lt "$minh" ] || [ "$nw" -gt "$maxw" ] || [ "$nh" -gt "$maxh" ]; then
      echo "the window left its limits"; return 1
    fi
  done
}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1500x24" bash "$0" "$@"
fi
# Under a window manager when one is installed, as on a desktop.
wm_pid=""
if command -v openbox >/dev/null 2>&1; then
  openbox >/tmp/orvane-openbox.log 2>&1 &
  wm_pid=$!
  trap 'kill "$wm_pid" 2>/dev/null || true' EXIT
  sleep 1
else
  echo "no openbox: the window manager's limits are not checked"
fi
run_check resize
# Closed and opened again: the app comes back with its window.
run_check once
if [ -n "$wm_pid" ]; then
  check_save_box_keys
fi
if command -v openbox >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1366x768x24" bash "$0" "$app" --opens-on-screen 1
  if command -v xsettingsd >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" "$app" --opens-on-screen 2
  else
    echo "no xsettingsd: the window's place at twice the scale is not checked"
  fi
fi
echo "ok"
