#!/usr/bin/env bash
# Sets up, builds and runs every test: the Linux program in a Release build and under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Debian package, the Windows program under
# Wine, the web page in browsers, and the parsers under libFuzzer. Every build here treats
# warnings as errors. The end-to-end tests start their own Xvfb and window manager.
#
# The Release build and the package come first; then five lanes run side by side, each with its
# log in build/test-logs/: fuzz, linux (the Release build's tests), sanitize, windows and web.
# One lane alone: tools/test.sh --lane NAME, once the Release build is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
logs="$top/build/test-logs"
unset DISPLAY

# side_by_side NAME FUNCTION NAME FUNCTION...: each function at once, its output in
# $logs/NAME.log; says what each ctest run said of itself, and shows the logs if any failed.
side_by_side() {
  local names=() pids=() failed=0 i
  while [ $# -gt 0 ]; do
    names+=("$1")
    "$2" >"$logs/$1.log" 2>&1 &
    pids+=($!)
    shift 2
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    summary "$logs/${names[$i]}.log"
  done
  if [ $failed -ne 0 ]; then
    for i in "${!names[@]}"; do
      cat "$logs/${names[$i]}.log"
    done
    return 1
  fi
}

# The tests of one build: all of them, and the window's at 192 dots per inch, side by side, as
# many of each at a time as there are processors: the end-to-end tests mostly wait on windows.
# WebParity runs in the web lane.
tests_of() {
  build=$1
  say "the tests of $(basename "$build")"
  list_tests "$build"
  side_by_side "$(basename "$build")-96" all_tests "$(basename "$build")-192" window_tests_at_192
}
all_tests() {
  ctest --test-dir "$build" --timeout 600 --output-on-failure -j "$jobs" -E '^WebParity\.' \
    -LE speech
  # What the screen reader says, with a second try: once in many runs a screen reader has been
  # seen to stay silent on a loaded machine, for reasons not yet known. The log shows the failed
  # try whole.
  ctest --test-dir "$build" --timeout 600 --output-on-failure -L speech --repeat until-pass:2
}
window_tests_at_192() {
  DVR_TEST_DPI=192 ctest --test-dir "$build" --timeout 600 --output-on-failure -j "$jobs" -L e2e \
    -E '^WebParity\.'
}

# The test programs list their tests when CTest first asks; two runs asking at once in one build
# would write the same lists, and one of them read half a list. One asks first, the others wait.
list_tests() {
  flock "$1/.list.lock" ctest --test-dir "$1" -N >/dev/null
}

# A line of the lane's log, stamped: the log says where its time went.
say() {
  echo "-- $(date +%T) $*"
}

# What a ctest run says of itself in the end.
summary() {
  say "$(basename "$1" .log): $(grep -E 'tests passed|Total Test time' "$1" | tr -s ' ' | paste -sd ',')"
}

# One build at a time, each on every processor: builds beside builds only slow each other, and
# the tests of the lanes whose builds are done run meanwhile.
one_build_at_a_time() {
  say "waiting for its turn to build"
  (
    flock 9
    say "building"
    "$@"
  ) 9>"$logs/.build.lock"
  say "built"
}

# build_with FOLDER CMAKE_OPTION...: configured with warnings as errors, and built.
build_with() {
  local build=$1
  shift
  cmake -S "$top" -B "$top/$build" -DDVR_WERROR=ON "$@" >/dev/null
  cmake --build "$top/$build" -j"$jobs"
}

# The libFuzzer targets: tests/fuzz_NAME.cpp, with its seeds in tests/fuzz_corpus/fuzz_NAME/.
fuzzers() {
  local source
  for source in "$top"/tests/fuzz_*.cpp; do
    basename "$source" .cpp
  done
}

fuzz_build() {
  local names
  mapfile -t names < <(fuzzers)
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DDVR_FUZZ=ON -DDVR_TESTS=OFF \
    -DDVR_WERROR=ON >/dev/null
  cmake --build "$top/build-fuzz" --target "${names[@]}" -j"$jobs"
}

lane_fuzz() {
  # Every fuzz target at once, each for a short while on a copy of its seeds, which it adds to.
  one_build_at_a_time fuzz_build
  corpora=$(mktemp -d)  # global: the trap runs after this function has returned
  trap 'rm -rf "$corpora"' EXIT
  local name names=() pids=() failed=0 i
  for name in $(fuzzers); do
    cp -r "$top/tests/fuzz_corpus/$name" "$corpora/$name"
    # A single input that runs for long fails as a hang would, and leaves its file beside the log.
    "$top/build-fuzz/$name" -max_total_time="${DVR_FUZZ_SECONDS:-60}" -timeout=30 \
      -artifact_prefix="$top/build-fuzz/$name-" "$corpora/$name" >"$top/build-fuzz/$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
  done
  say "fuzzing ${names[*]} for ${DVR_FUZZ_SECONDS:-60} s"
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      say "${names[$i]}: $(tail -n 1 "$top/build-fuzz/${names[$i]}.log")"
    else
      say "${names[$i]} FAILED"
      cat "$top/build-fuzz/${names[$i]}.log"
      failed=1
    fi
  done
  return $failed
}

lane_linux() {
  tests_of "$top/build"
}

lane_sanitize() {
  one_build_at_a_time build_with build-sanitize -DDVR_TESTS=ON -DDVR_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=Debug
  tests_of "$top/build-sanitize"
}

lane_windows() {
  say "dvrsetup.exe for Windows and its archive"
  one_build_at_a_time build_with build-windows -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release
  bash "$top/tests/windows_package_test.sh" "$top/build-windows"
  say "the window's tests under Wine"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine tells programs the density of its prefix. One prefix a density, made once, without the
  # optional .NET and browser engines; each test program runs in a copy of its own.
  list_tests "$top/build"
  side_by_side wine-96 wine_tests_at_96 wine-192 wine_tests_at_192
  # Said, never hidden: which tests passed only at their second try.
  local retried
  { grep -hE '\*\*\*(Failed|Timeout)' "$logs/wine-96.log" "$logs/wine-192.log" || true; } |
    while IFS= read -r retried; do say "needed a second try: $retried"; done
}
wine_tests_at_96() { wine_tests 96; }
wine_tests_at_192() { wine_tests 192; }
wine_tests() {
  export WINEPREFIX="$top/build-windows/wine-$1"
  if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -w || true
  fi
  # Windows links its faces to those that hold Chinese, Japanese and Korean. Wine draws the
  # window's faces (and the message box's) with the host's Liberation Sans, and rewrites the links
  # of the faces Windows has whenever the code page changes: the host's face is linked to the
  # host's CJK faces (fonts-noto-cjk), which Wine sees too.
  if ! grep -q '^"Liberation Sans"=str(7):"NotoSansCJK' "$WINEPREFIX/system.reg"; then
    local cjk='NotoSansCJK-Regular.ttc,Noto Sans CJK JP'
    cjk+='\0NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0NotoSansCJK-Regular.ttc,Noto Sans CJK TC'
    cjk+='\0NotoSansCJK-Regular.ttc,Noto Sans CJK KR'
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v 'Liberation Sans' /t REG_MULTI_SZ /d "$cjk" /f >/dev/null 2>&1
    wineserver -w || true
  fi
  # Each test starts a Wine session of its own, which takes its share of the processors. A test
  # that fails gets a second try: now and then a Wine session has shown no window, or shown it
  # at the wrong density, for reasons not yet known; the failed try's log and screen are kept.
  DVR_TEST_DPI=$1 DVR_TEST_EXE="$top/build-windows/dvrsetup.exe" ctest --test-dir "$top/build" \
    --timeout 600 --output-on-failure -j $(((jobs + 1) / 2)) --repeat until-pass:2 \
    -R '^(Card|FailingCard|Restart|Clock|Startup|WindowsProgram|WindowsCard|WindowsOffer|WindowsLanguage)\.'
}

emcmake_build() {
  emcmake cmake -S "$top" -B "$top/build-web" -DDVR_WERROR=ON >/dev/null
  cmake --build "$top/build-web" -j"$jobs"
}

lane_web() {
  say "the web page, built with emscripten and tested in browsers"
  export NODE_PATH=/usr/share/nodejs  # emcc's optimising steps load Debian's JavaScript packages
  one_build_at_a_time emcmake_build
  unset NODE_PATH
  (cd "$top/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
  say "the Linux program's files for the table of clicks"
  # The Linux program's files for the table of clicks, which the page's must equal.
  export DVR_PARITY_DIR="$top/build-web/parity"
  list_tests "$top/build"
  ctest --test-dir "$top/build" --timeout 600 --output-on-failure -R '^WebParity\.'
  say "the browser tests"
  (cd "$top/tests/web" && npm test -- page.test.mjs card.test.mjs app.test.mjs language.test.mjs \
    firefox.test.mjs \
    webkit.test.mjs)
}

if [ "${1:-}" = --lane ]; then
  mkdir -p "$logs"
  "lane_${2:?usage: $0 [--lane fuzz|linux|sanitize|windows|web]}"
  exit
fi

started=$(date +%s)
"$top/tools/setup.sh" test
echo "-- set up in $(($(date +%s) - started)) s"

echo "== formatting"
(cd "$top" && git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror)

echo "== the catalogues"
bash "$top/tools/po.sh" check

echo "== the Release build"
build_with build -DDVR_TESTS=ON -DCMAKE_BUILD_TYPE=Release

echo "== the Debian package"
rm -f "$top/build/checked.deb"
mkdir -p "$top/build/screenshots"
bash "$top/tests/package_test.sh" "$top/build"
# For a run beside this one that installs it (.ci/run): there once checked, whole.
ln -f "$(ls "$top"/build/dvrsetup_*_amd64.deb)" "$top/build/checked.deb"

rm -rf "$logs"
mkdir -p "$logs"
declare -A lane_of
stop_lanes() {
  local pid
  for pid in "${!lane_of[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
}
trap stop_lanes EXIT
# Each lane in a process group of its own, which ends with this script, whatever happens.
# In the order their builds are wanted: the Wine tests take longest.
for lane in linux windows web sanitize fuzz; do
  echo "-- $(date +%T) $lane starts"
  setsid bash "$top/tools/test.sh" --lane "$lane" >"$logs/$lane.log" 2>&1 &
  lane_of[$!]=$lane
done
failed=()
while [ ${#lane_of[@]} -gt 0 ]; do
  status=0
  wait -n -p ended "${!lane_of[@]}" || status=$?
  lane=${lane_of[$ended]}
  unset "lane_of[$ended]"
  if [ $status -eq 0 ]; then
    echo "== $(date +%T) $lane passed, $(($(date +%s) - started)) s since the start"
    grep -E '^-- [0-9:]{8} ' "$logs/$lane.log" || true
  else
    echo "== $(date +%T) $lane FAILED (exit $status), $(($(date +%s) - started)) s since the start"
    cat "$logs/$lane.log"
    failed+=("$lane")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}"
  exit 1
fi
echo "== every test passed, in $(($(date +%s) - started)) s"
