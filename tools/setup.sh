#!/usr/bin/env bash
# Installs what building, running and testing dvrsetup need on Debian 12, if anything is missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libfltk1.3-dev libfontconfig-dev libx11-dev libxft-dev libxcursor-dev libxinerama-dev libxfixes-dev
  libxext-dev libxrender-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev clang-format git
  fonts-liberation
  dpkg-dev desktop-file-utils appstream
  g++-mingw-w64-x86-64 wine wine64
  xvfb openbox xdotool x11-utils x11-xserver-utils xsel imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
