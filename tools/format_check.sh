#!/bin/sh
# The format check: every C++ source of the repository must be laid out as
# .clang-format describes. Changes nothing; lists each file that differs and
# fails. With "fix", formats those files in place instead. Installs
# clang-format through apt-get when it is missing (as root, or through sudo).
#
#   tools/format_check.sh        check
#   tools/format_check.sh fix    format in place
set -eu
cd "$(dirname "$0")/.."

mode=${1:-check}
case "$mode" in
  check|fix) ;;
  *) echo "usage: tools/format_check.sh [fix]" >&2; exit 2 ;;
esac

tools/install_packages.sh clang-format
# The files under version control; outside a git checkout every source
# outside the build directories.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.h' '*.cpp')
else
  files=$(find . -path './build*' -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sort)
fi

if [ "$mode" = fix ]; then
  echo "$files" | xargs clang-format -i
  exit 0
fi
bad=""
for f in $files; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad $f"
done
if [ -n "$bad" ]; then
  echo "format check: not formatted as .clang-format says (tools/format_check.sh fix):" >&2
  for f in $bad; do echo "  $f" >&2; done
  exit 1
fi
echo "format check: passed"
