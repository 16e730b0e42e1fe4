#!/bin/sh
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, every library instrumented) in build-fuzz,
# then runs each target for a bounded time, starting from its seed corpus in
# tests/fuzz/corpus/<target>/. Fails on the first target that crashes, leaks,
# times out or trips a sanitizer; the input that did it is kept in
# build-fuzz/artifacts/. Installs clang and its runtime libraries through
# apt-get when they are missing (as root, or through sudo).
#
#   tools/fuzz_check.sh [seconds per target]   (default 30)
set -eu
cd "$(dirname "$0")/.."

seconds=${1:-30}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: tools/fuzz_check.sh [seconds per target]" >&2; exit 2 ;;
esac

targets="fuzz_records fuzz_text_files fuzz_write_colored fuzz_torval_keys"
packages="clang libclang-rt-dev cmake ninja-build pkg-config libncurses-dev libgtest-dev"

tools/install_packages.sh $packages
start=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DGYM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGYM_WERROR="${GYM_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --target $targets

mkdir -p build-fuzz/artifacts
for t in $targets; do
  # New inputs go to a working corpus in the build tree; the committed seeds
  # stay as they are.
  work="build-fuzz/corpus/$t"
  mkdir -p "$work"
  echo "fuzzing $t for $seconds s"
  if ! "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
      "$work" "tests/fuzz/corpus/$t" >"build-fuzz/$t.log" 2>&1; then
    tail -n 60 "build-fuzz/$t.log" >&2
    echo "fuzz check: $t failed; the input is in build-fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "build-fuzz/$t.log" | tr '\n' ' '
  echo
done
echo "fuzz check: passed in $(( $(date +%s) - start )) s"
