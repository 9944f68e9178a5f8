#!/usr/bin/env bash
# What a Windows user is handed: builds dvrsetup-1.0-win64.zip in the Windows build folder and
# checks that it holds the program, stripped, the README as text and the licences.
# Usage: tests/windows_package_test.sh BUILD_WINDOWS_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
(cd "$build" && cpack -G ZIP >/dev/null)
zip="$build/dvrsetup-1.0-win64.zip"
listing=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
expected="dvrsetup-1.0-win64/LICENSE.txt dvrsetup-1.0-win64/README.txt \
dvrsetup-1.0-win64/THIRD-PARTY-NOTICES.txt dvrsetup-1.0-win64/dvrsetup.exe \
dvrsetup-1.0-win64/licenses/FLTK.txt dvrsetup-1.0-win64/licenses/GCC-RUNTIME.txt \
dvrsetup-1.0-win64/licenses/MINGW-W64.txt "
if [ "$listing" != "$expected" ]; then
  echo "windows package: holds $listing"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
exe="$work/dvrsetup-1.0-win64/dvrsetup.exe"
if x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug'; then
  echo "windows package: dvrsetup.exe is not stripped"
  exit 1
fi
echo "windows package: $(basename "$zip"), $(stat -c %s "$zip") bytes;" \
  "dvrsetup.exe $(stat -c %s "$exe") bytes, stripped"
