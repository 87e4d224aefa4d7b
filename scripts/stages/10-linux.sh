#!/usr/bin/env bash
# The Linux build: plug-in, kivmax, tests, benchmarks; then every unit and host test. The build must
# print no compiler warning (the dev preset makes them errors).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
log=$(mktemp)
trap 'rm -f "$log"' EXIT
configure_and_build linux | tee "$log"
if grep -q 'warning:' "$log"; then
  grep -B2 -A6 'warning:' "$log" >&2
  echo "the Linux build printed compiler warnings" >&2
  exit 1
fi
cd "$KIV_ROOT/build/linux"
ctest --output-on-failure -j "$KIV_JOBS"
