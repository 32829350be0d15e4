#!/usr/bin/env bash
# Every C and C++ file of ours is formatted as .clang-format says; a file that is not fails,
# with the command that formats it. Debian 12's clang-format (14), so CI and we agree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/check-format.$$; then
  grep -o '^[^:]*:' /tmp/check-format.$$ | sort -u | sed 's/:$//' | head -20 >&2
  rm -f /tmp/check-format.$$
  echo "check-format: the files above are not formatted; run: clang-format -i FILE..." >&2
  exit 1
fi
rm -f /tmp/check-format.$$
echo "check-format: ${#files[@]} files formatted as .clang-format says"
