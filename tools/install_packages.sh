#!/bin/sh
# Installs those of the named Debian packages that are missing, through
# apt-get as root or through sudo. Does nothing on a system without dpkg.
# Exits 1 when packages are missing and cannot be installed.
# Only the packages named and what they depend on are installed, never what
# they merely recommend: once the cross checks have added other
# architectures to dpkg, a recommendation may be met by another
# architecture's package (wine64's wine32 by wine32:armhf, a loader that
# cannot run here, which wine would then start instead of wine64).
#
#   tools/install_packages.sh PACKAGE...
set -u
command -v dpkg-query >/dev/null 2>&1 || exit 0
missing=""
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" = 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
elif command -v sudo >/dev/null 2>&1; then
  sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "please install:$missing" >&2
  exit 1
fi
