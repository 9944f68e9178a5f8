#!/usr/bin/env bash
# Installs, on Debian 12 or 13, what is missing of what dvrsetup needs:
#   tools/setup.sh run    building and running it
#   tools/setup.sh web    building and serving the web page
#   tools/setup.sh test   all of that, and everything the tests, the packages, the Windows build
#                         and the browser tests need
set -euo pipefail

# A name of the form "first|second" is a package whose name differs between Debian's releases:
# the first of them that the archive has. Liberation Sans Narrow, which the buttons' captions are
# drawn in, came with fonts-liberation until Debian 13 gave it a package of its own. GTK 2, the
# GTK whose chooser FLTK 1.3 can load, took a new name in Debian 13 as well.
run=(
  cmake g++ make pkg-config gettext
  libfltk1.3-dev libfontconfig-dev libx11-dev libxft-dev libxcursor-dev libxinerama-dev
  libxfixes-dev libxext-dev libxrender-dev
  fonts-liberation 'fonts-liberation-sans-narrow|fonts-liberation'
)
web=(cmake make gettext emscripten nodejs)
test=(
  googletest libgtest-dev
  clang libclang-rt-dev clang-format git
  dpkg-dev desktop-file-utils appstream lintian xdg-utils libglib2.0-bin pcmanfm unzip
  exfatprogs exfat-fuse dbus-daemon libdbus-1-dev xdg-desktop-portal xdg-desktop-portal-gtk
  'libgtk2.0-0t64|libgtk2.0-0'
  at-spi2-core python3-pyatspi orca
  g++-mingw-w64-x86-64 wine wine64
  xvfb openbox xdotool x11-utils x11-xserver-utils xsel imagemagick
  chromium firefox-esr webkit2gtk-driver
)

# The layout's faces have no Chinese, Japanese or Korean letters: a user who reads one of them
# gets the faces Debian's desktops install for it (the window falls back to English without).
cjk=(fonts-noto-cjk)
language=${LANGUAGE:-}
for language in ${language//:/ } ${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}; do
  case $language in
    ja* | ko* | zh*)
      run+=("${cjk[@]}")
      break
      ;;
  esac
done
test+=("${cjk[@]}")

case "${1:-}" in
  run) wanted=("${run[@]}") ;;
  web) wanted=("${web[@]}") ;;
  test) wanted=("${run[@]}" "${web[@]}" "${test[@]}") ;;
  *)
    echo "usage: $0 run|web|test" >&2
    exit 2
    ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=false
update() {
  if ! $updated; then
    $sudo apt-get update -qq
    updated=true
  fi
}
# Names are looked up in the archive's lists, which a new machine may not have yet.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -print -quit 2>/dev/null)" ]; then
  update
fi
resolve() {
  local name
  IFS='|' read -ra names <<<"$1"
  for name in "${names[@]}"; do
    if apt-cache show --no-all-versions "$name" >/dev/null 2>&1; then
      echo "$name"
      return
    fi
  done
  echo "${names[0]}"  # none is known: apt says why
}

missing=()
for p in "${wanted[@]}"; do
  [[ $p == *'|'* ]] && p=$(resolve "$p")
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm, which the browser tests install their tools with; other
# builds of nodejs bring their own.
if [ "${1:-}" = test ] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
