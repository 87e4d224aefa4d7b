#!/usr/bin/env bash
# Rebuilds resources/skin.bmp from its source (generator/) and says whether it changed.
#   resources/make-skin.sh            write skin.bmp
#   resources/make-skin.sh --check    only compare: exit 1 when the committed bitmap differs
#   resources/make-skin.sh --preview DIR   also write DIR/skin.png, DIR/preview.png, DIR/hits.png
# Needs cmake, a C++ compiler, libcairo2-dev, fonts-dejavu-core and fonts-liberation (installed
# when missing). The generator is built in build/skin-generator (KIV_SKIN_BUILD overrides).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib.sh"
need cmake ninja-build g++ pkg-config libcairo2-dev fonts-dejavu-core fonts-liberation

check=0
preview=""
while [ $# -gt 0 ]; do
  case "$1" in
    --check) check=1 ;;
    --preview) preview=$2; shift ;;
    *) echo "usage: $0 [--check] [--preview DIR]" >&2; exit 2 ;;
  esac
  shift
done

build=${KIV_SKIN_BUILD:-$here/../build/skin-generator}
cmake -S "$here/generator" -B "$build" -G Ninja >/dev/null
cmake --build "$build" >/dev/null

out=$(mktemp --suffix=.bmp)
trap 'rm -f "$out"' EXIT
args=("$out")
if [ -n "$preview" ]; then
  mkdir -p "$preview"
  args+=(--png "$preview/skin.png" --preview "$preview/preview.png" --hits "$preview/hits.png")
fi
"$build/skin_gen" "${args[@]}"

if cmp -s "$out" "$here/skin.bmp"; then
  echo "skin.bmp is unchanged"
  exit 0
fi
if [ "$check" = 1 ]; then
  echo "skin.bmp differs from what its source draws" >&2
  exit 1
fi
cp "$out" "$here/skin.bmp"
chmod 644 "$here/skin.bmp"
echo "skin.bmp rewritten (it differed from the committed one)"
