#!/usr/bin/env bash
# The installed program as a user gets it: validates the desktop entry and the AppStream data,
# builds the Debian package, and again to see the same bytes, installs it (as root), starts the
# installed program in Xvfb and looks for its window, then removes the package.
# Usage: tests/package_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)

desktop-file-validate "$build/packaging/org.dvrsetup.dvrsetup.desktop" \
  "$build/packaging/x-dvrsetup-open-folder.desktop"
if ! report=$(appstreamcli validate --no-net --pedantic \
  "$build/packaging/org.dvrsetup.dvrsetup.metainfo.xml" 2>&1); then
  echo "$report"
  echo "AppStream data: not valid"
  exit 1
fi
echo "desktop entry and AppStream data: valid"

# The time in the package is the last commit's, as Debian's reproducible builds have it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi
if ! report=$(cd "$build" && umask 022 && cpack -G DEB 2>&1); then
  echo "$report"
  echo "package: cpack failed"
  exit 1
fi
deb=$(ls "$build"/dvrsetup_*_amd64.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
# The same bytes from any builder: made again under a umask that lets the group write, which
# once reached the modes in the archive's member headers. The program and the files it packs
# are the build's: their modes are the install rules', whatever the umask they were built under.
again=$(mktemp -d)
if ! report=$(cd "$build" && umask 002 && cpack -G DEB -B "$again" 2>&1); then
  echo "$report"
  rm -rf "$again"
  echo "package: cpack failed under umask 002"
  exit 1
fi
if ! cmp "$deb" "$again/$(basename "$deb")"; then
  for made in "$deb" "$again/$(basename "$deb")"; do
    echo "$made:"
    ar tvO "$made"
    mkdir "$again/members" && (cd "$again/members" && ar x "$made" &&
      for tarball in control.tar.* data.tar.*; do tar tvf "$tarball"; done)
    rm -rf "$again/members"
  done
  rm -rf "$again"
  echo "package: not the same bytes under umask 022 and 002"
  exit 1
fi
rm -rf "$again"
echo "package: the same bytes under umask 022 and 002"
# Clean at lintian's default settings: no error and no warning. As root it first says that it
# should not run as root; that line is no tag.
if ! report=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1); then
  echo "$report"
  echo "package: lintian found errors or warnings"
  exit 1
fi
echo "package: lintian clean"
if [ "$(id -u)" -ne 0 ]; then
  echo "package: not installed (needs root)"
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dvrsetup >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
for path in /usr/bin/dvrsetup /usr/share/applications/org.dvrsetup.dvrsetup.desktop \
  /usr/share/metainfo/org.dvrsetup.dvrsetup.metainfo.xml \
  /usr/share/icons/hicolor/128x128/apps/org.dvrsetup.dvrsetup.png \
  /usr/share/man/man1/dvrsetup.1.gz /usr/share/doc/dvrsetup/copyright; do
  [ -e "$path" ] || { echo "package: $path is missing"; exit 1; }
done
echo "package: installed, /usr/bin/dvrsetup $(stat -c %s /usr/bin/dvrsetup) bytes"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
(cd "$work" && exec /usr/bin/dvrsetup) &
app=$!
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^Orvanta Action DVR Setup Ver1.0$' >/dev/null 2>&1 && break
  sleep 0.1
done
if ! xdotool search --onlyvisible --name '^Orvanta Action DVR Setup Ver1.0$' >/dev/null 2>&1; then
  echo "package: the installed program showed no window"
  exit 1
fi
import -window root "$build/screenshots/installed.png" 2>/dev/null || true
kill "$app"
wait "$app" 2>/dev/null || true
app=""
echo "package: installed, started and showed its window"

# A folder opened with it, as a file manager does: the files go into that folder. A file
# manager stays the default handler of folders.
default=$(xdg-mime query default inode/directory)
if [ "$default" != pcmanfm.desktop ]; then
  echo "package: the default handler of folders became '$default'"
  exit 1
fi
entry=/usr/share/applications/x-dvrsetup-open-folder.desktop
card="$work/card with a space"
mkdir -p "$card" "$work/started here"
window() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^Orvanta Action DVR Setup Ver1.0$' 2>/dev/null &&
      return 0
    sleep 0.1
  done
  return 1
}
(cd "$work/started here" && exec gio launch "$entry" "$card") &
id=$(window) || { echo "package: no window for the folder"; exit 1; }
# "Create configuration file", at the middle of its place in the layout.
xdotool mousemove --window "$id" 208 536 click 1
for _ in $(seq 300); do
  [ "$(ls "$card" | wc -l)" -eq 3 ] && ! xdotool search --onlyvisible --name '^Orvanta' >/dev/null &&
    break
  sleep 0.1
done
written=$(cd "$card" && LC_ALL=C ls | tr '\n' '|')
if [ "$written" != "Save Config.txt|settime.txt|setting.txt|" ] ||
  [ -n "$(ls -A "$work/started here")" ]; then
  echo "package: opened on a folder, it wrote '$written' there and" \
    "'$(ls -A "$work/started here" | tr '\n' ' ')' where it was started"
  exit 1
fi
(cd "$work/started here" && exec gio launch "$entry") &
id=$(window) || { echo "package: no window without a folder"; exit 1; }
xdotool mousemove --window "$id" 440 536 click 1  # "Exit"
echo "package: opened on a folder, it wrote the files there; folders still open in $default"
