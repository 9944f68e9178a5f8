#!/usr/bin/env bash
# Sets up, builds and runs every test: once as built, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The end-to-end tests start their own Xvfb and window manager.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
unset DISPLAY

jobs=$(nproc)
for variant in build build-sanitize; do
  flags=()
  [ "$variant" = build-sanitize ] && flags=(-DDVR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  cmake -S "$top" -B "$top/$variant" "${flags[@]}" >/dev/null
  cmake --build "$top/$variant" -j"$jobs"
  echo "== tests in $variant"
  ctest --test-dir "$top/$variant" --output-on-failure
done
