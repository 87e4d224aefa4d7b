#!/usr/bin/env bash
# The editor's X11 backend on a virtual X server: open in a window of our own, refresh, a synthetic
# click, the window's pixels against the headless rendering, a clean close.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
need xvfb xauth libxtst-dev
configure_and_build linux
cd "$KIV_ROOT/build/linux"
xvfb-run -a -s "-screen 0 1024x768x24" ./editor_x11_tests
