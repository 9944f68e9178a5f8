#!/usr/bin/env bash
# Sets up, builds and starts dvrsetup in the current folder (where it writes its files).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" run
cmake -S "$top" -B "$top/build" -DDVR_TESTS=OFF >/dev/null
cmake --build "$top/build" --target dvrsetup -j"$(nproc)"
exec "$top/build/dvrsetup"
