#!/usr/bin/env bash
# The first command to run: installs what is missing, builds kivmax (preset linux, build/linux) and
# runs its demonstration, which writes demo/mix.wav, demo/master.wav and demo/master.png and prints
# the report. Any arguments go to "kivmax demo" (a folder other than demo/, --json).
# Standard output carries the report alone (with --json, JSON alone): everything about installing
# and building goes to standard error.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_build_tools >&2
cd "$KIV_ROOT"
mkdir -p build
log=build/demo-build.log
echo "Building kivmax (preset linux; log in $log) ..." >&2
if ! { cmake --preset linux && cmake --build --preset linux --target kivmax -j "$KIV_JOBS"; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "The build failed; the whole log is in $log." >&2
  exit 1
fi
exec build/linux/kivmax demo "$@"
