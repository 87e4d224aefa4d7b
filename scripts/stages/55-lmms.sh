#!/usr/bin/env bash
# Kiv Maximizer inside LMMS 1.2 under wine: LMMS renders a project through build/win32/Kiv_Maximizer.dll
# at 44100 and 48000 Hz and the render must equal kivmax's, and the editor is driven inside LMMS's
# GUI on a virtual display (tests/hosts/lmms/run.py). Needs the linux and windows stages' builds.
# Debian builds LMMS's VST bridge for i386 only: lmms:i386 and lmms-vst-server:i386 (they replace
# an amd64 LMMS). Skips (exit 0, loudly) only when LMMS cannot be installed.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  as_root apt-get update -qq
fi
need python3 xvfb xauth xdotool x11-utils imagemagick wine wine32:i386
if ! need lmms:i386 lmms-vst-server:i386 || ! command -v lmms >/dev/null; then
  echo "#################################################################"
  echo "## SKIP: the Debian packages lmms:i386 and lmms-vst-server:i386 ##"
  echo "## cannot be installed here, so the LMMS host test              ##"
  echo "## (tests/hosts/lmms) did NOT run.                              ##"
  echo "#################################################################"
  exit 0
fi

dll="$KIV_ROOT/build/win32/Kiv_Maximizer.dll"
kivmax="$KIV_ROOT/build/linux/kivmax"
for f in "$dll" "$kivmax"; do
  if [ ! -f "$f" ]; then
    echo "$f is missing: the linux and windows stages must build it first" >&2
    exit 1
  fi
done
# The bridge's wine prefix is kept between runs (making one takes a while).
mkdir -p "$KIV_ROOT/build/lmms"
started=$SECONDS
status=0
python3 "$KIV_ROOT/tests/hosts/lmms/run.py" "$dll" "$kivmax" --prefix "$KIV_ROOT/build/lmms/prefix" || status=$?
echo "LMMS stage: $((SECONDS - started)) s"
exit $status
