#!/usr/bin/env bash
# The Linux build: plug-in, kivmax, tests, benchmarks; then every unit and host test.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
configure_and_build linux
cd "$KIV_ROOT/build/linux"
ctest --output-on-failure -j "$KIV_JOBS"
