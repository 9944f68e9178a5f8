#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a Release build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Every build here treats warnings as errors. The end-to-end tests
# start their own Xvfb and window manager.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh" test
unset DISPLAY

jobs=$(nproc)

echo "== formatting"
(cd "$top" && git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror)

# The line splitting and the restore under libFuzzer, for a short while.
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DDVR_FUZZ=ON -DDVR_TESTS=OFF \
  -DDVR_WERROR=ON >/dev/null
cmake --build "$top/build-fuzz" --target fuzz_restore -j"$jobs"
corpus=$(mktemp -d)
cp "$top"/tests/fuzz_corpus/* "$corpus"/
echo "== fuzzing the restore for ${DVR_FUZZ_SECONDS:-60} s"
if ! "$top/build-fuzz/fuzz_restore" -max_total_time="${DVR_FUZZ_SECONDS:-60}" "$corpus" \
  > "$top/build-fuzz/fuzz.log" 2>&1; then
  cat "$top/build-fuzz/fuzz.log"
  exit 1
fi
tail -n 1 "$top/build-fuzz/fuzz.log"
rm -rf "$corpus"

for variant in build build-sanitize; do
  flags=(-DDVR_WERROR=ON -DDVR_TESTS=ON -DCMAKE_BUILD_TYPE=Release)
  [ "$variant" = build-sanitize ] && flags+=(-DDVR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  cmake -S "$top" -B "$top/$variant" "${flags[@]}" >/dev/null
  cmake --build "$top/$variant" -j"$jobs"
done

echo "== the Debian package"
mkdir -p "$top/build/screenshots"
bash "$top/tests/package_test.sh" "$top/build"

echo "== dvrsetup.exe for Windows, its archive, and its window's tests under Wine"
cmake -S "$top" -B "$top/build-windows" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDVR_WERROR=ON >/dev/null
cmake --build "$top/build-windows" -j"$jobs"
bash "$top/tests/windows_package_test.sh" "$top/build-windows"
# A Wine prefix of its own, made once, without the optional .NET and browser engines.
export WINEPREFIX="$top/build-windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
# Wine tells programs the density of its prefix: 96, then 192 dots per inch.
for dpi in 96 192; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wineserver -w || true
  echo "-- under Wine at $dpi dots per inch"
  DVR_TEST_DPI=$dpi DVR_TEST_EXE="$top/build-windows/dvrsetup.exe" ctest --test-dir "$top/build" \
    --output-on-failure -R '^(Card|FailingCard|Restart|Clock|Startup|WindowsProgram|WindowsCard)\.'
done

echo "== the web page, built with emscripten and tested in chromium"
export NODE_PATH=/usr/share/nodejs  # emcc's optimising steps load Debian's JavaScript packages
emcmake cmake -S "$top" -B "$top/build-web" -DDVR_WERROR=ON >/dev/null
cmake --build "$top/build-web" -j"$jobs"
(cd "$top/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
# The Linux program's files for the table of clicks, which the page's must equal.
export DVR_PARITY_DIR="$top/build-web/parity"
ctest --test-dir "$top/build" --output-on-failure -R '^WebParity\.'
(cd "$top/tests/web" && npm test -- page.test.mjs card.test.mjs app.test.mjs firefox.test.mjs \
  webkit.test.mjs)
unset NODE_PATH DVR_PARITY_DIR

for variant in build build-sanitize; do
  echo "== tests in $variant, then the window's tests at 192 dots per inch"
  # WebParity runs with the web page's tests above.
  ctest --test-dir "$top/$variant" --output-on-failure -E '^WebParity\.'
  DVR_TEST_DPI=192 ctest --test-dir "$top/$variant" --output-on-failure -L e2e -E '^WebParity\.'
done
