#!/usr/bin/env bash
# The LV2 bundle: its Turtle files against Debian's LV2 schemas, a lilv host that loads it from its
# folder and renders against the VST 2 shared object, and the UI in a host of our own under Xvfb.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
need lv2-dev liblilv-dev lilv-utils sordi xvfb xauth libxtst-dev
configure_and_build linux
cd "$KIV_ROOT/build/linux"
ctest --output-on-failure -j "$KIV_JOBS" -R '^(Lv2Bundle|lv2_turtle)'
xvfb-run -a -s "-screen 0 1024x768x24" ./lv2_ui_tests
