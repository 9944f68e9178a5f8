#!/usr/bin/env bash
# Click latency of the real window while a bus floods it with calls whose answers it never
# reads, as a ratio to the quiet window's; in an X server of its own.
# Usage: bench/flood.sh [BUILD_DIR] [ROUNDS] [CALLS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target bench_bus > /dev/null
unset DISPLAY
exec "$build/bench/bench_bus" flood "${2:-20}" "${3:-100000}"
