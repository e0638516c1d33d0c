#!/usr/bin/env bash
# Times the removal of instances from a session in a headless Ardour 7 (Debian's
# ardour7-lua, dummy backend, transport stopped): The Orvane as LV2 and as VST3 against a
# reference LV2 plug-in (x42 fil4 by default), one kind after the other in each round so
# that all three see the same machine, and prints each run's median and total.
#
#   scripts/ardour/measure-removal.sh [-n instances] [-r rounds] [-b build folder]
#
# Needs: apt-get install -y ardour x42-plugins. The bundles are copied out of
# <build>/TheOrvane_artefacts/RelWithDebInfo into a scratch folder first, so a rebuild
# during the runs changes nothing. Extra settings of removal.lua (ARD_STATE, ARD_BLOCK,
# ...) pass through the environment.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
n=64 rounds=3 build="$here/../../build"
while getopts "n:r:b:" o; do
  case "$o" in
    n) n="$OPTARG" ;;
    r) rounds="$OPTARG" ;;
    b) build="$OPTARG" ;;
    *) exit 2 ;;
  esac
done
reference="${ARD_REFERENCE:-http://gareus.org/oss/lv2/fil4#stereo}"
orvane_uri="https://kavrin.audio/plugins/the-orvane"
artefacts="$build/TheOrvane_artefacts/RelWithDebInfo"
scratch="$(mktemp -d /tmp/orvane-ardour.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/lv2" "$scratch/vst3" "$scratch/sessions" "$scratch/logs"
cp -r "$artefacts/LV2/The Orvane.lv2" "$scratch/lv2/"
cp -r "$artefacts/VST3/The Orvane.vst3" "$scratch/vst3/"
# Ardour finds VST3 plug-ins only through its scanner's cache, which it takes only when
# the cache is strictly newer than the module: the copy is dated a minute back.
find "$scratch/vst3" -exec touch -d "@$(($(date +%s) - 60))" {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$scratch/vst3/The Orvane.vst3"

export LV2_PATH="$scratch/lv2:/usr/lib/lv2" VST3_PATH="$scratch/vst3" ARD_N="$n"
run() { # label type plug-in
  local label="$1" log="$scratch/logs/$1-$2.log"
  ARD_DIR="$scratch/sessions/$label-$2" ARD_TYPE="$3" ARD_PLUGIN="$4" \
    timeout 1800 stdbuf -oL ardour7-lua "$here/removal.lua" > "$log" 2>&1 || echo "$label: exit $?" >&2
  local controls result
  controls="$(grep -m1 '^RESULT controls' "$log" | cut -d' ' -f3- || true)"
  result="$(grep '^RESULT n ' "$log" | cut -d' ' -f4- || echo failed)"
  printf '%-12s round %s  %s  (controls %s)\n' "$label" "$2" "$result" "$controls"
  [ -z "${ARD_KEEP_LOGS:-}" ] || cp "$log" "$ARD_KEEP_LOGS/"
}
echo "instances $n, rounds $rounds, $(uptime | sed 's/.*load/load/')"
for r in $(seq 1 "$rounds"); do
  run reference "$r" LV2 "$reference"
  run orvane-lv2 "$r" LV2 "$orvane_uri"
  run orvane-vst3 "$r" VST3 "The Orvane"
done
