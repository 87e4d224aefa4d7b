#!/usr/bin/env bash
# ffmpeg's loudness meter, the independent reference the kivmax report is compared with. Without it
# that one test skips and says so; nothing else needs it.
set -uo pipefail
source "$(dirname "$0")/../lib.sh"
if ! need ffmpeg; then
  echo "ffmpeg could not be installed: the kivmax loudness comparison will be skipped"
fi
exit 0
