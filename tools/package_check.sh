#!/bin/bash
# The Debian package check: builds the programs into build-package/, makes
# the .deb with cpack and checks it with lintian (tools/build_package.sh),
# installs it with dpkg -i, runs the installed torval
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

tools/build_package.sh "$build"
deb=$(ls "$build"/torval_*.deb)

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
dpkg-deb -f "$deb" Description | grep -q "^ *;" && fail "the description has lines beginning with ;"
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
