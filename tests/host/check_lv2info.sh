#!/usr/bin/env bash
# The LV2 bundle must be discoverable by the reference LV2 tools with its audio ports,
# the sidechain bus's ports marked as a sidechain (hosts route a sidechain only to
# such ports) and the main ones not.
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

# One line per audio input port: its symbol, then "sidechain" when lv2info lists the
# lv2:isSideChain property among its properties.
ports="$(echo "$info" | awk '
  /^\tPort [0-9]+:/ { if (symbol != "") print symbol, flag; symbol = ""; flag = "main" }
  /Symbol: *audio_in_/ { symbol = $2 }
  /lv2core#isSideChain/ { flag = "sidechain" }
  END { if (symbol != "") print symbol, flag }')"
expected="audio_in_1 main
audio_in_2 main
audio_in_3 sidechain
audio_in_4 sidechain"
[ "$ports" = "$expected" ] || { echo "audio inputs and their sidechain marks differ:"; echo "$ports"; exit 1; }
echo "the sidechain ports (audio_in_3, audio_in_4) carry lv2:isSideChain, the main inputs do not"
