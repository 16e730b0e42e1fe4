#!/bin/sh
# Draws the README's pictures of TORVAL's screens again: builds the tools,
# lays out the demo data in a temporary directory and writes the SVG
# pictures of the main menu, both editors and the main menu's help screen
# into docs/screens/.
#
#   tools/draw_screens.sh
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build --target make_demo draw_screens >/dev/null
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
./build/make_demo "$demo/demo" >/dev/null
mkdir -p docs/screens
./build/draw_screens "$demo/demo/gym" docs/screens
ls docs/screens
