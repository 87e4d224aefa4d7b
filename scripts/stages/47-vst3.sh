#!/usr/bin/env bash
# The VST 3 bundle: our own VST 3 host loads it from its folder, walks the calling sequence and
# renders against the VST 2 shared object; the editor in a host window of our own under Xvfb. (The
# Windows modules run under wine in 40-windows.sh, Ardour renders through it in 50-ardour.sh.)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
need xvfb xauth libxtst-dev
configure_and_build linux
cd "$KIV_ROOT/build/linux"
ctest --output-on-failure -j "$KIV_JOBS" -R '^(Vst3Module|vst3_exports)'
xvfb-run -a -s "-screen 0 1024x768x24" ./vst3_editor_tests
