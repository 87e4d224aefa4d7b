#!/usr/bin/env bash
# The LV2 editor inside jalv: jalv.gtk3 opens it on a virtual display with a JACK server of its own,
# and its window must follow the EQ open and closed (tests/hosts/jalv/run.py); jalv.qt5 is run too
# and what it does is printed. Needs the linux stage's build. Skips (exit 0, loudly) only when jalv
# or JACK cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need python3 xvfb xauth xdotool x11-utils
if ! need jalv jackd2 || ! command -v jalv.gtk3 >/dev/null; then
  echo "#################################################################"
  echo "## SKIP: the Debian packages 'jalv' and 'jackd2' cannot be      ##"
  echo "## installed here, so the jalv host test (tests/hosts/jalv)     ##"
  echo "## did NOT run.                                                 ##"
  echo "#################################################################"
  exit 0
fi
# suil's Qt 5 wrapper for X11 UIs needs it; without it jalv.qt5 only reports that it cannot embed.
need libqt5x11extras5 || true

build="$KIV_ROOT/build/linux"
if [ ! -d "$build/Kiv_Maximizer.lv2" ]; then
  echo "$build/Kiv_Maximizer.lv2 is missing: the linux stage must build it first" >&2
  exit 1
fi
python3 "$KIV_ROOT/tests/hosts/jalv/run.py" "$build"
