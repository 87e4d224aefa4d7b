#!/usr/bin/env bash
# Every C++ file the repository tracks is formatted as the committed .clang-format says (Debian's
# clang-format). To mend: clang-format -i FILE.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need clang-format
cd "$KIV_ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'Not formatted with .clang-format (clang-format -i FILE):\n' >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
