#!/bin/sh
# Builds the whole project and every test with AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC, in build-asan) and runs every test.
# Any report of either sanitizer fails the test it happens in, and so the
# script. Needs the packages that tools/build.sh installs.
#
#   tools/sanitize_check.sh
set -eu
cd "$(dirname "$0")/.."

for tool in cmake ninja g++; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "tools/sanitize_check.sh: $tool is missing; tools/build.sh installs what the build needs" >&2
    exit 1
  fi
done

# Leaks are reported as failures too; a sanitizer's first finding ends the
# program with a stack trace.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

start=$(date +%s)
CXX=${CXX:-g++} cmake -S . -B build-asan -G Ninja -DGYM_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGYM_WERROR="${GYM_WERROR:-OFF}" >/dev/null
cmake --build build-asan
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "sanitize check: passed in $(( $(date +%s) - start )) s"
