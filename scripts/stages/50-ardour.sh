#!/usr/bin/env bash
# Kiv Maximizer inside a real DAW: Ardour 7 renders a test file through build/linux/Kiv_Maximizer.so
# (and the LV2 and VST 3 bundles) at 44100 and 48000 Hz, headless, and the export must match kivmax (tests/hosts/ardour/run.py).
# Needs the linux stage's build. Skips (exit 0, loudly) only when Ardour cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need python3
if ! need ardour || ! command -v ardour7-lua >/dev/null; then
  echo "#################################################################"
  echo "## SKIP: the Debian package 'ardour' cannot be installed here,  ##"
  echo "## so the Ardour host test (tests/hosts/ardour) did NOT run.    ##"
  echo "#################################################################"
  exit 0
fi

build="$KIV_ROOT/build/linux"
if [ ! -f "$build/Kiv_Maximizer.so" ]; then
  echo "$build/Kiv_Maximizer.so is missing: the linux stage must build it first" >&2
  exit 1
fi
python3 "$KIV_ROOT/tests/hosts/ardour/run.py" "$build"
