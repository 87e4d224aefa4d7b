#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage (scripts/stages/, in name order).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_build_tools
status=0
for stage in "$KIV_ROOT"/scripts/stages/*.sh; do
  echo "=== $(basename "$stage")"
  if ! bash "$stage"; then
    echo "=== $(basename "$stage") FAILED"
    status=1
  fi
done
exit $status
