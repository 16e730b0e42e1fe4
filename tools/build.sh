#!/bin/sh
# Builds the tools and then either starts TORVAL on demo data or runs every
# test. Installs missing build dependencies first on a Debian-like system
# (as root, or through sudo).
#
#   tools/build.sh demo   build, lay out demo/ and start TORVAL in demo/gym
#   tools/build.sh test   build and run every test
set -eu
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
  demo|test) ;;
  *) echo "usage: tools/build.sh demo|test" >&2; exit 2 ;;
esac

# Debian packages the build and the tests need.
packages="cmake ninja-build g++ make pkg-config libncurses-dev libgtest-dev libvterm-dev tmux"

tools/install_packages.sh $packages
# GYM_WERROR=ON in the environment (CI) makes every warning an error; a
# user's own build keeps warnings as warnings.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGYM_WERROR="${GYM_WERROR:-OFF}" >/dev/null
cmake --build build

if [ "$mode" = demo ]; then
  ./build/make_demo demo
  cd demo/gym
  exec ../../build/TORVAL
fi

jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"
