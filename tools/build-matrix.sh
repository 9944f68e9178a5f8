#!/usr/bin/env bash
# Builds everything with each compiler on the machine, in every build type and with Debian's own
# flags, with warnings as errors on and off, in folders under build-matrix/. Prints one line per
# build and exits 1 if any failed. Usage: tools/build-matrix.sh [compiler ...]  (default: g++ clang++)
# DVR_MATRIX_WERROR="ON" builds with warnings as errors only.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(g++ clang++)
failed=0
mkdir -p "$top/build-matrix"
for cxx in "${compilers[@]}"; do
  cc=${cxx/clang++/clang}
  cc=${cc/g++/gcc}
  for type in Release Debug RelWithDebInfo MinSizeRel debian; do
    for werror in ${DVR_MATRIX_WERROR:-ON OFF}; do
      dir="$top/build-matrix/$cxx-$type-werror-$werror"
      args=(-DDVR_WERROR="$werror")
      envs=(CC="$cc" CXX="$cxx")
      if [ "$type" = debian ]; then
        # As debhelper builds: no build type of CMake's, Debian's flags from the environment.
        args+=(-DCMAKE_BUILD_TYPE=None)
        envs+=(CFLAGS="$(dpkg-buildflags --get CFLAGS)" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS)"
          CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)")
        # CMake reads CPPFLAGS only through CFLAGS and CXXFLAGS.
        envs+=(CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
          CFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)")
      else
        args+=(-DCMAKE_BUILD_TYPE="$type")
      fi
      rm -rf "$dir"
      if env "${envs[@]}" cmake -S "$top" -B "$dir" "${args[@]}" >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j"$(nproc)" >>"$dir.log" 2>&1; then
        warnings=$(grep -c 'warning:' "$dir.log")
        echo "ok      $cxx $type werror=$werror ($warnings warnings)"
      else
        echo "FAILED  $cxx $type werror=$werror (see $dir.log)"
        failed=1
      fi
    done
  done
done
exit $failed
