#!/usr/bin/env bash
# What showing each key to a screen reader first costs: the time from a key to its drawn effect
# (Down or Up moving the check of the first group) with a listener on the accessibility bus that
# sees every key, and with the accessibility bus on but no listener (the registry's answer
# alone), each against the same without a screen reader, where no key is shown to anyone.
# Runs alternate between the three on one private Xvfb without a window manager; prints each
# one's median in milliseconds and the ratios.
# Usage: bench/keys.sh [BUILD_DIR] [RUNS] [KEYS_A_RUN]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-5}
keys=${3:-20}
cmake --build "$build" --target bench_keywatch dvrsetup > /dev/null
work=$(mktemp -d)
pids=()
finish() {
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=bench/xvfb.sh
. "$(dirname "$0")/xvfb.sh"
start_xvfb

# A session bus of the bench's own with the accessibility bus on it, turned on as a screen
# reader turns it on; its settings in memory, never the user's.
bus="unix:path=$work/bus"
DBUS_SESSION_BUS_ADDRESS=$bus GSETTINGS_BACKEND=memory setsid bash -c \
  'dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" &
   sleep 0.5; exec /usr/libexec/at-spi-bus-launcher --launch-immediately' > /dev/null 2>&1 &
pids+=($!)
disown
for _ in $(seq 100); do
  DBUS_SESSION_BUS_ADDRESS=$bus gdbus call --session --dest org.a11y.Bus --object-path \
    /org/a11y/bus --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled \
    '<true>' > /dev/null 2>&1 && break
  sleep 0.1
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A listener that sees every key and takes none, as a screen reader; once it listens.
listen() {
  DBUS_SESSION_BUS_ADDRESS=$bus setsid /usr/bin/python3 "$top/tests/atspi_keys.py" 36000 \
    >> "$work/seen" 2>/dev/null &
  listener=$!
  disown
  for _ in $(seq 100); do [ "$(grep -c listening "$work/seen")" -ge "$1" ] && break; sleep 0.1; done
}

# One run of KEYS keys: each key's time in microseconds, one a line.
run() {
  mkdir -p "$work/card"
  rm -f "$work/card"/*
  (cd "$work/card" && exec setsid env DBUS_SESSION_BUS_ADDRESS="$1" "$build/dvrsetup") &
  local app=$! window
  window=$(window_shown)
  # On the accessibility bus, and registered there, well within this.
  sleep 1.5
  xdotool windowfocus --sync "$window"
  # The first group, Image Quality, which has the focus: Down and Up move its check.
  "$build/bench/bench_keywatch" "$window" 32 232 385 41 "$keys" Down Up
  kill -KILL "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}

: > "$work/none"
: > "$work/registry"
: > "$work/listener"
: > "$work/seen"
for i in $(seq "$runs"); do
  run "" >> "$work/none"
  run "$bus" >> "$work/registry"
  listen "$i"
  run "$bus" >> "$work/listener"
  kill -KILL -- "-$listener" 2>/dev/null || true
done
none=$(median < "$work/none")
registry=$(median < "$work/registry")
listener=$(median < "$work/listener")
seen=$(grep -c '^press' "$work/seen" || true)
awk -v n="$none" -v r="$registry" -v l="$listener" -v s="$seen" -v k="$((runs * keys))" 'BEGIN {
  printf "key to drawn effect, median of %d keys a way:\n", k
  printf "  without a screen reader   %6.2f ms\n", n / 1000
  printf "  registry, no listener     %6.2f ms  ratio %.2f\n", r / 1000, r / n
  printf "  a listener (saw %4d)     %6.2f ms  ratio %.2f\n", s, l / 1000, l / n }'
