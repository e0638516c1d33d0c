#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine lacks to build and test the plug-in.
# Idempotent: when every package is present it returns without touching apt.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang clang-format libclang-rt-dev cmake ninja-build ccache pkg-config git
  juce-modules-source juce-tools
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libcurl4-openssl-dev libgl-dev lv2-dev liblilv-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool lilv-utils jalv jackd2 patch
  fonts-manrope fonts-wqy-microhei openbox xsettingsd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to raise realtime limits; tests run the dummy backend and need none.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
