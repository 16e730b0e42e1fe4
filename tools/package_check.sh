#!/bin/bash
# The Debian package check: builds the programs into build-package/, makes
# the .deb with cpack, installs it with dpkg -i, runs the installed torval
# and torval-upgrade and looks for their manual pages and the bash
# completion, then removes the package again. Installs what it needs on a
# Debian-like system (as root, or through sudo). Exits non-zero on any
# failure. Without root or sudo the package is built but not installed,
# except in CI (CI=true), where that is a failure.
#
#   tools/package_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-package
tools/install_packages.sh cmake ninja-build g++ make pkg-config libncurses-dev dpkg-dev file lintian

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGYM_TESTS=OFF -DGYM_HARDENING=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-s \
  -DGYM_WERROR="${GYM_WERROR:-OFF}" >/dev/null
cmake --build "$build" --target TORVAL upgrade gzipped_docs
rm -f "$build"/torval_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/torval_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ *\(Package\|Version\|Depends\):/&/p'
# Lintian, Debian's package checker: not one error or warning.
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
if printf '%s\n' "$lint" | grep -q '^[EW]: '; then
  printf '%s\n' "$lint" >&2
  echo "package: lintian found errors or warnings" >&2
  exit 1
fi
echo "package: lintian found no error and no warning"

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=sudo
else
  if [ "${CI:-}" = true ]; then
    echo "package: installing needs root or sudo" >&2
    exit 1
  fi
  echo "package: built, not installed (needs root or sudo)"
  exit 0
fi

fail() { echo "package: $*" >&2; $as_root dpkg -r torval >/dev/null 2>&1 || true; exit 1; }

$as_root dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
version=$(cd / && torval --version) || fail "torval --version failed"
[ "$version" = "TORVAL 1.10 (player editor 2.16)" ] || fail "torval --version printed: $version"
(cd / && torval-upgrade --version >/dev/null) || fail "torval-upgrade --version failed"
for f in /usr/bin/torval /usr/bin/torval-upgrade /usr/share/man/man1/torval.1.gz \
         /usr/share/man/man1/torval-upgrade.1.gz /usr/share/bash-completion/completions/torval \
         /usr/share/doc/torval/copyright /usr/share/doc/torval/changelog.gz; do
  dpkg -S "$f" >/dev/null 2>&1 || fail "$f is not in the package"
  [ -e "$f" ] || fail "$f was not installed"
done
# The installed program does its work: a setting stored and read back.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && torval config dailyUses=7 >/dev/null && [ "$(torval config dailyUses)" = 7 ]) ||
  fail "the installed torval config does not work"
$as_root dpkg -r torval >/dev/null || fail "dpkg -r failed"
[ ! -e /usr/bin/torval ] || fail "/usr/bin/torval is still there after dpkg -r"
echo "package: installed with dpkg -i, torval --version ran: $version"
