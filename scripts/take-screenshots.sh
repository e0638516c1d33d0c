#!/usr/bin/env bash
# Starts the Standalone app under a virtual display with a few factory presets
# loaded and writes pictures of its window, and of the About card, to a folder
# (docs/screenshots by default):  bash scripts/take-screenshots.sh [folder]
# Needs the built app (scripts/build.sh) and installs xwd and xdotool when missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs/screenshots}")"
build_type="${ORVANE_BUILD_TYPE:-RelWithDebInfo}"
app="$here/build/TheOrvane_artefacts/$build_type/Standalone/The Orvane"
tool="$here/build/tests/orvane_preset_tool"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$@"
fi

missing=()
command -v xwd >/dev/null || missing+=(x11-apps)
command -v xdotool >/dev/null || missing+=(xdotool)
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ -x "$app" ] && [ -x "$tool" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
mkdir -p "$out"

# One picture per preset: the app starts from a settings file that holds the
# preset's state, as it would after the user had chosen it and quit.
shoot() {
  local preset="$1" name="$2" about="${3:-}"
  local home; home="$(mktemp -d)"
  mkdir -p "$home/.config"
  local state; state="$("$tool" state "$preset")"
  cat > "$home/.config/The Orvane.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="filterState" val="$state"/>
</PROPERTIES>
XML
  HOME="$home" "$app" >/dev/null 2>&1 &
  local pid=$! window=""
  for _ in $(seq 1 60); do
    window="$(xdotool search --name '^The Orvane$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.5
  done
  [ -n "$window" ] || { kill "$pid"; echo "no window for $preset"; return 1; }
  sleep 2 # first paints and the graph's curves
  if [ -n "$about" ]; then
    # The about button lies over the logo at the editor's top left.
    local geometry x y
    geometry="$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w" "h}')"
    read -r x y <<< "$geometry"
    xdotool mousemove --window "$window" 70 $((y - 772 + 34)) click 1
    sleep 0.5
  fi
  xwd -id "$window" -silent > "$home/window.xwd"
  python3 "$here/scripts/xwd_to_png.py" "$home/window.xwd" "$out/$name.png"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  echo "wrote $out/$name.png"
}

shoot "Init" editor-init
shoot "Orbit Array" editor-orbit-array
shoot "Vowel Current" editor-vowel-current
shoot "Event Horizon" editor-event-horizon
shoot "Init" about about
