#!/usr/bin/env bash
# Builds the web page into build-web/site/ and serves it on http://localhost:8080 until stopped
# (PORT=... for another port). Installs what building it needs first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" web
# emcc's optimising steps load Debian's JavaScript packages.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$top" -B "$top/build-web" >/dev/null
cmake --build "$top/build-web" -j"$(nproc)"
exec node "$top/tools/serve.mjs" "$top/build-web/site" "${PORT:-8080}"
