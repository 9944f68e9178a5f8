#!/usr/bin/env bash
# First paint and peak memory of dvrsetup against the floor program, side by side in one run on
# a private Xvfb without a window manager. Usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-15}
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cd "$work"
: > floor.txt
: > dvr.txt
# Warm the font caches once, then alternate so both see the same machine state.
"$build/bench/bench_paintwatch" "$build/bench/bench_floor" > /dev/null
"$build/bench/bench_paintwatch" "$build/dvrsetup" > /dev/null
for _ in $(seq "$runs"); do
  "$build/bench/bench_paintwatch" "$build/bench/bench_floor" >> floor.txt
  "$build/bench/bench_paintwatch" "$build/dvrsetup" >> dvr.txt
done
floor_ms=$(cut -d' ' -f1 floor.txt | median)
floor_kib=$(cut -d' ' -f2 floor.txt | median)
dvr_ms=$(cut -d' ' -f1 dvr.txt | median)
dvr_kib=$(cut -d' ' -f2 dvr.txt | median)
printf '%-10s %12s %12s\n' "" "first paint" "peak RSS"
printf '%-10s %9.1f ms %8d KiB\n' floor "$floor_ms" "$floor_kib" dvrsetup "$dvr_ms" "$dvr_kib"
awk -v a="$dvr_ms" -v b="$floor_ms" -v c="$dvr_kib" -v d="$floor_kib" \
  'BEGIN { printf "ratio      %9.2f x    %8.2f x   (medians of '"$runs"' runs)\n", a / b, c / d }'
