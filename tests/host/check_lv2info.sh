#!/usr/bin/env bash
# The LV2 bundle must be discoverable by the reference LV2 tools with its audio ports.
set -euo pipefail
export LV2_PATH="$1"
uri="https://kavrin.audio/plugins/the-orvane"
lv2ls | grep -qx "$uri" || { echo "lv2ls does not list $uri"; lv2ls; exit 1; }
info="$(lv2info "$uri")"
# Two audio inputs, two audio outputs (the sidechain pair comes on top of the main inputs).
audio_in=$(echo "$info" | grep -c 'Symbol: *audio_in_' || true)
audio_out=$(echo "$info" | grep -c 'Symbol: *audio_out_' || true)
[ "$audio_in" -ge 2 ] && [ "$audio_out" -eq 2 ] || { echo "lv2info shows $audio_in audio inputs and $audio_out outputs"; echo "$info"; exit 1; }
echo "lv2 bundle found with audio ports"
