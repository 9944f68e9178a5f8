#!/usr/bin/env bash
# First paint and peak memory of dvrsetup against two floors, side by side in one run on a
# private Xvfb without a window manager: a window with one line of text, and a plain Xlib and Xft
# program that draws this window's whole first frame. Any further programs (an earlier build of
# dvrsetup, say) are measured in the same alternation, which is the only fair way to compare two
# builds on a machine whose speed drifts from minute to minute.
# With DVR_BENCH_ACCESSIBILITY=1 all run on a session bus of their own where the accessibility
# bus runs and is enabled, as when a screen reader is on; dvrsetup then connects to it after its
# first frame, and what that costs shows in its peak memory.
# The same build runs in the languages DVR_BENCH_LANGUAGES names too (Japanese unless told, whose
# catalogue and face it loads besides English's), beside the English run: a catalogue must not
# move the start-up.
# Usage: [DVR_BENCH_ACCESSIBILITY=1] [DVR_BENCH_LANGUAGES="ja de"] bench/startup.sh [BUILD_DIR]
#        [RUNS] [PROGRAM...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-15}
others=("${@:3}")
work=$(mktemp -d)
bus=""
trap 'kill $xvfb 2>/dev/null || true; [ -z "$bus" ] || kill -KILL -- "-$bus" 2>/dev/null || true
  rm -rf "$work"' EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
if [ "${DVR_BENCH_ACCESSIBILITY:-0}" = 1 ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  # Settings in memory for all the bus starts: turning accessibility on here must not turn it
  # on in the user's desktop settings.
  GSETTINGS_BACKEND=memory setsid bash -c 'dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" &
    sleep 0.5; exec /usr/libexec/at-spi-bus-launcher --launch-immediately' > /dev/null 2>&1 &
  bus=$!
  for _ in $(seq 100); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
      --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' \
      > /dev/null 2>&1 && break
    sleep 0.1
  done
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

programs=(floor floor_window dvrsetup)
for language in ${DVR_BENCH_LANGUAGES-ja}; do
  printf '#!/bin/sh\nLANG=C.UTF-8 LANGUAGE=%s exec "%s" "$@"\n' "$language" "$build/dvrsetup" \
    > "$work/in-$language"
  chmod +x "$work/in-$language"
  others+=("$work/in-$language")
done
for ((i = 0; i < ${#others[@]}; i++)); do
  others[i]=$(realpath "${others[i]}")
  programs+=("other$i")
done
printf '#!/bin/sh\nLANGUAGE=en exec "%s" "$@"\n' "$build/dvrsetup" > "$work/in-en"
chmod +x "$work/in-en"
cd "$work"
path() {
  case "$1" in
    dvrsetup) echo "$work/in-en" ;;
    other*) echo "${others[${1#other}]}" ;;
    *) echo "$build/bench/bench_$1" ;;
  esac
}
label() {
  local name=$1
  [[ "$name" = other* ]] && name=${others[${1#other}]}
  [[ "$name" = "$work/in-"* ]] && name="dvrsetup ${name#"$work/in-"}"
  echo "$name"
}
# Warm the font caches once, then alternate so that all see the same machine state.
for p in "${programs[@]}"; do
  : > "$p.txt"
  "$build/bench/bench_paintwatch" "$(path "$p")" > /dev/null
done
for _ in $(seq "$runs"); do
  for p in "${programs[@]}"; do
    "$build/bench/bench_paintwatch" "$(path "$p")" >> "$p.txt"
  done
done
printf '%-13s %12s %12s\n' "" "first paint" "peak RSS"
for p in "${programs[@]}"; do
  printf '%-13s %9.1f ms %8d KiB\n' "$(label "$p")" "$(cut -d' ' -f1 "$p.txt" | median)" \
    "$(cut -d' ' -f2 "$p.txt" | median)"
done
for p in floor floor_window "${programs[@]:3}"; do
  awk -v a="$(cut -d' ' -f1 dvrsetup.txt | median)" -v b="$(cut -d' ' -f1 "$p.txt" | median)" \
    -v c="$(cut -d' ' -f2 dvrsetup.txt | median)" -v d="$(cut -d' ' -f2 "$p.txt" | median)" \
    -v name="$(label "$p")" 'BEGIN { printf "vs %-10s %9.2f x    %8.2f x   (medians of '"$runs"' runs)\n", name, a / b, c / d }'
done
