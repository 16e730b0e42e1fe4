#!/bin/bash
# Builds the Debian package of the two programs into BUILD (a Release build
# with Debian's hardening flags and stripped programs, no tests), makes the
# .deb with cpack and checks it with lintian: not one error or warning.
# Extra arguments go to cmake (a cross build's -DCMAKE_TOOLCHAIN_FILE=...).
# Prints "package: PATH" and the package's fields; exits non-zero on any
# failure. Used by tools/package_check.sh and tools/cross_check.sh, which
# install what it needs.
#
#   tools/build_package.sh BUILD [CMAKE_ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$1
shift
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGYM_TESTS=OFF -DGYM_HARDENING=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-s -DGYM_WERROR="${GYM_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build" --target TORVAL upgrade gzipped_docs
rm -f "$build"/torval_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/torval_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ *\(Package\|Version\|Architecture\|Depends\):/&/p'
# Lintian, Debian's package checker: not one error or warning.
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
if printf '%s\n' "$lint" | grep -q '^[EW]: '; then
  printf '%s\n' "$lint" >&2
  echo "package: lintian found errors or warnings" >&2
  exit 1
fi
echo "package: lintian found no error and no warning"
