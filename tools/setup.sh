#!/usr/bin/env bash
# Installs, on Debian 12, what is missing of what dvrsetup needs:
#   tools/setup.sh run    building and running it
#   tools/setup.sh web    building and serving the web page
#   tools/setup.sh test   all of that, and everything the tests, the packages, the Windows build
#                         and the browser tests need
set -euo pipefail

run=(
  cmake g++ make pkg-config
  libfltk1.3-dev libfontconfig-dev libx11-dev libxft-dev libxcursor-dev libxinerama-dev
  libxfixes-dev libxext-dev libxrender-dev
  fonts-liberation
)
web=(cmake make emscripten nodejs)
test=(
  googletest libgtest-dev
  clang libclang-rt-14-dev clang-format git
  dpkg-dev desktop-file-utils appstream lintian xdg-utils libglib2.0-bin pcmanfm unzip
  g++-mingw-w64-x86-64 wine wine64
  xvfb openbox xdotool x11-utils x11-xserver-utils xsel imagemagick
  chromium firefox-esr webkit2gtk-driver
)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  web) packages=("${web[@]}") ;;
  test) packages=("${run[@]}" "${web[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 run|web|test" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm, which the browser tests install their tools with; other
# builds of nodejs bring their own.
if [ "${1:-}" = test ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
