#!/usr/bin/env bash
# The real window's resident memory before, at the peak of and after one large call on its
# accessibility bus (64 MiB unless told), in an X server of its own.
# Usage: bench/dbus_memory.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
cmake --build "$build" --target bench_bus > /dev/null
unset DISPLAY
exec "$build/bench/bench_bus" memory "${2:-64}"
