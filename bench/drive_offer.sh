#!/usr/bin/env bash
# How long a card plugged in or pulled out takes to reach the Windows program's offer, under
# Wine: the mount manager making or removing the drive, then the device message's round through
# every window, which the program answers once it has offered anew. The offer is read once right
# after each message, without waiting for it. On a private Xvfb without a window manager, in a
# copy of the prefix.
# Usage: bench/drive_offer.sh [WINDOWS_BUILD_DIR] [RUNS]
#   the prefix copied is WINEPREFIX, else WINDOWS_BUILD_DIR/wine-96 (tools/test.sh makes it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-windows}" && pwd)
runs=${2:-10}
base=${WINEPREFIX:-$build/wine-96}
work=$(mktemp -d)
pids=()
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
finish() {
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Wine's libraries and programs, which it only reads, as hard links; the rest copied.
cp -al "$base" "$WINEPREFIX"
find "$WINEPREFIX" -type f ! -regex '.*\.\(dll\|exe\|sys\|drv\|ocx\|cpl\|acm\|tlb\|nls\|ds\|com\|msstyles\|icm\)' \
  -exec sh -c 'for f; do cp --remove-destination "$f" "$f.copy" && mv "$f.copy" "$f"; done' sh {} +

# shellcheck source=bench/xvfb.sh
. "$(dirname "$0")/xvfb.sh"
start_xvfb

mkdir -p "$work/start" "$work/card"
printf BENCH > "$work/card/.windows-label"
(cd "$work/start" && exec setsid wine "$build/dvrsetup.exe") &
pids+=($!)
disown
links() { wine "$build/read_notice.exe" links 2>/dev/null | tr -d '\r'; }
for _ in $(seq 900); do links > /dev/null && break; sleep 0.1; done
links > /dev/null || { echo "the window never showed" >&2; exit 1; }

card='Use the card BENCH (E:\)'
offered=0 gone=0
: > "$work/plug.txt"
: > "$work/pull.txt"
for _ in $(seq "$runs"); do
  wine "$build/drive_event.exe" plug e removable "$work/card" | tr -d '\r' >> "$work/plug.txt"
  links | grep -qxF "$card" && offered=$((offered + 1))
  wine "$build/drive_event.exe" pull e | tr -d '\r' >> "$work/pull.txt"
  links | grep -qxF "$card" || gone=$((gone + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# A line reads "made in 1.2 ms, told in 3.4 ms".
column() { awk -v n="$2" '{ print $n }' "$work/$1.txt" | median; }
printf '%-8s %18s %28s %22s\n' "" "drive made" "every window told (offer)" "offer right after"
printf '%-8s %15s ms %25s ms %15s of %d\n' plugged "$(column plug 3)" "$(column plug 7)" "$offered" "$runs"
printf '%-8s %15s ms %25s ms %15s of %d\n' pulled "$(column pull 3)" "$(column pull 7)" "$gone" "$runs"
echo "(medians of $runs runs)"
