#!/bin/sh
# Runs every benchmark of the build in ./build once, with one round, and
# fails when one of them fails to run: a benchmark that nobody runs stops
# working unseen. Nothing is asserted about a figure or a goal; those are
# BENCHMARKS.md's, taken with more rounds. The list of benchmarks is the
# build's own (build/bench/benchmarks.txt, every bench_* of bench/).
#
#   tools/bench_check.sh   after tools/build.sh test (or cmake --build build)
set -eu
cd "$(dirname "$0")/.."

list=build/bench/benchmarks.txt
if [ ! -s "$list" ]; then
  echo "bench_check: $list is missing: build first (tools/build.sh test)" >&2
  exit 1
fi
failed=0
count=0
while IFS= read -r bench; do
  [ -n "$bench" ] || continue
  name=$(basename "$bench")
  log=build/bench/$name.log
  count=$((count + 1))
  if "$bench" 1 >"$log" 2>&1 </dev/null; then
    echo "bench_check: $name ran (one round)"
  else
    code=$?
    echo "bench_check: $name failed with exit code $code; its output:" >&2
    cat "$log" >&2
    failed=1
  fi
done <"$list"
if [ "$count" -eq 0 ]; then
  echo "bench_check: $list names no benchmark" >&2
  exit 1
fi
exit "$failed"
