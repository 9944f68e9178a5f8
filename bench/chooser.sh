#!/usr/bin/env bash
# What opening the folder chooser costs, for each chooser the program can show: the time from
# the key press on "Choose the camera's card..." until the chooser's window is on the screen,
# and how much the program's own memory grows with it open. The desktop portal's chooser runs
# on a private session bus (its GTK back end, warmed once); GTK's runs without a bus; FLTK's own
# without a bus and with FLTK told not to use GTK. On a private Xvfb without a window manager.
# Usage: bench/chooser.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-5}
work=$(mktemp -d)
pids=()
finish() {
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  # The document portal's mount in the bench's home outlives the portal: for good where FUSE
  # does not unmount it on its own.
  awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | while read -r m; do
    fusermount3 -u -z "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=bench/xvfb.sh
. "$(dirname "$0")/xvfb.sh"
start_xvfb
# Homes and settings of the bench's own, for the choosers and everything the bus starts: a
# chooser stores its size and sorting when it closes, and the user's must stay as they were.
export GSETTINGS_BACKEND=memory
mkdir -p "$work/start" "$work/home/.fltk/fltk.org" "$work/user"
export HOME="$work/user" XDG_CONFIG_HOME="$work/user/.config" XDG_DATA_HOME="$work/user/.local/share" \
  XDG_CACHE_HOME="$work/user/.cache"
printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n' \
  > "$work/home/.fltk/fltk.org/fltk.prefs"

XDG_CURRENT_DESKTOP=GNOME setsid dbus-daemon --session --nofork --address="unix:path=$work/bus" \
  > /dev/null 2>&1 &
pids+=($!)
disown
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done

now() { date +%s%N; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
chooser() { xdotool search --onlyvisible --name "Choose the camera" 2>/dev/null | head -n 1; }

# One run: prints "milliseconds KiB".
open_once() {
  (cd "$work/start" && exec env "$@" "$build/dvrsetup") &
  local app=$! window
  window=$(window_shown)
  sleep 0.5
  xdotool windowfocus --sync "$window" key shift+Tab
  sleep 0.2
  local before
  before=$(rss "$app")
  local t0
  t0=$(now)
  xdotool key Return
  local shown=""
  for _ in $(seq 1000); do
    shown=$(chooser) && [ -n "$shown" ] && break
    sleep 0.005
  done
  local t1
  t1=$(now)
  sleep 0.3
  echo "$(((t1 - t0) / 1000000)) $(($(rss "$app") - before))"
  xdotool windowfocus --sync "$shown" key Escape 2>/dev/null || true
  sleep 0.3
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A envs=(
  [portal]="DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus"
  [gtk]="DBUS_SESSION_BUS_ADDRESS="
  [fltk]="DBUS_SESSION_BUS_ADDRESS= HOME=$work/home"
)
open_once ${envs[portal]} > /dev/null  # the portal and its back end start on the first call
printf '%-8s %16s %18s\n' "" "to the screen" "program's memory"
for kind in portal gtk fltk; do
  : > "$work/$kind.txt"
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    open_once ${envs[$kind]} >> "$work/$kind.txt"
  done
  printf '%-8s %11s ms %+12s KiB   (medians of %d runs)\n' "$kind" \
    "$(cut -d' ' -f1 "$work/$kind.txt" | median)" "$(cut -d' ' -f2 "$work/$kind.txt" | median)" "$runs"
done
