#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
configure_and_build asan
cd "$KIV_ROOT/build/asan"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$KIV_ROOT/tests/hardening/lsan.supp:print_suppressions=0}
# The tests that load the built .so (or the LV2 or VST 3 bundle's binaries) with dlopen: that library
# carries its own static copy of the C++ runtime, whose exception-handling pool (72704 bytes, by design never freed) becomes
# unreachable once the library is unloaded. LeakSanitizer reports that block without symbols, so it
# cannot be suppressed by name; these tests run with everything checked except leaks.
ctest --output-on-failure -j "$KIV_JOBS" -E '^(SharedObject|Lv2Bundle|Vst3Module)\.'
ASAN_OPTIONS="${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0}" \
  ctest --output-on-failure -j "$KIV_JOBS" -R '^(SharedObject|Lv2Bundle|Vst3Module)\.'
