#!/bin/bash
# The Windows check: cross-builds TORVAL.EXE, UPGRADE.EXE, make_demo.exe and
# the test binary for 64-bit Windows with MinGW-w64 into build-windows/, runs
# the unit and scenario tests under Wine, then the real-console test
# (tests/windows/real_console_test.sh). Installs what it needs on a
# Debian-like system (as root, or through sudo). Exits non-zero on any
# failure. Where Wine cannot be had, the runs under Wine are skipped with a
# notice, except in CI (CI=true), where that is a failure.
#
#   tools/windows_check.sh
set -uo pipefail
cd "$(dirname "$0")/.."

build=build-windows
packages="cmake ninja-build g++-mingw-w64-x86-64 googletest wine wine64 tmux"

in_ci() { [ "${CI:-}" = true ]; }

tools/install_packages.sh $packages || { in_ci && exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DGYM_WERROR="${GYM_WERROR:-OFF}" \
  >/dev/null || exit 1
cmake --build "$build" || exit 1
echo "built: $build/TORVAL.EXE $build/UPGRADE.EXE"

if ! command -v wine >/dev/null 2>&1; then
  if in_ci; then
    echo "windows: wine is not installed, the Windows tests cannot run" >&2
    exit 1
  fi
  echo "windows: skipped the tests under Wine (wine is not installed)"
  exit 0
fi

# A prefix of its own inside the build tree, made once; Mono and Gecko are
# not wanted (their installers would ask).
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the Wine prefix $WINEPREFIX"
  timeout 300 wineboot --init >/dev/null 2>&1 || { echo "windows: wineboot failed" >&2; exit 1; }
  timeout 120 wineserver --wait
fi

status=0
log="$build/unit_tests.log"
timeout 600 wine "$build/tests/unit_tests.exe" 2>&1 | tr -d '\r' >"$log"
unit=${PIPESTATUS[0]}
tail -n 40 "$log"
[ "$unit" = 0 ] || { echo "windows: unit_tests.exe failed (exit $unit), see $log" >&2; status=1; }
unit_passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' "$log" | tail -n 1)
unit_failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:$/\1/p' "$log" | tail -n 1)
unit_skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?, listed below:$/\1/p' "$log" | tail -n 1)
[ -n "$unit_passed" ] || { unit_passed=0; status=1; }
[ "$unit" = 0 ] || [ -n "$unit_failed" ] || unit_failed=1

console_log="$build/real_console.log"
timeout 300 tests/windows/real_console_test.sh "$build" 2>&1 | tee "$console_log"
console=${PIPESTATUS[0]}
[ "$console" = 0 ] || { echo "windows: the real-console test failed (exit $console)" >&2; status=1; }
console_passed=$(sed -n 's/^real-console: \([0-9]*\) passed.*/\1/p' "$console_log")
console_failed=$(sed -n 's/^real-console: [0-9]* passed, \([0-9]*\) failed.*/\1/p' "$console_log")
[ -n "$console_failed" ] || console_failed=$([ "$console" = 0 ] && echo 0 || echo 1)

timeout 60 wineserver --kill >/dev/null 2>&1

echo "windows: $((unit_passed + ${console_passed:-0})) passed, $((${unit_failed:-0} + console_failed)) failed, ${unit_skipped:-0} skipped"
exit "$status"
