#!/usr/bin/env bash
# The two-thread test built with ThreadSanitizer (only what it needs): any report fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
(cd "$KIV_ROOT" && cmake --preset tsan >/dev/null && cmake --build --preset tsan -j "$KIV_JOBS" --target concurrency_tests)
cd "$KIV_ROOT/build/tsan"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export KIV_STRESS_SECONDS=${KIV_STRESS_SECONDS:-5}
# ThreadSanitizer's fixed memory layout clashes with the wide address randomisation of some
# kernels ("unexpected memory mapping"); run without randomisation where that can be asked for.
norandom=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi
"${norandom[@]}" ctest --output-on-failure --no-tests=error -L concurrency
