#!/usr/bin/env bash
# libFuzzer over sequences of host calls for 60 seconds, starting from the committed seeds; any
# crash, sanitizer report or bad output sample fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
need clang libclang-rt-14-dev
build="$KIV_ROOT/build/fuzz"
(cd "$KIV_ROOT" && CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja >/dev/null &&
  cmake --build "$build" -j "$KIV_JOBS" --target host_calls_fuzzer)
# New inputs go to a scratch folder so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cd "$work"
# A failing input is kept next to the build as crash-* (or timeout-*, oom-*).
"$build/host_calls_fuzzer" -max_total_time="${KIV_FUZZ_SECONDS:-60}" -print_final_stats=1 -timeout=20 \
  -rss_limit_mb=2048 -artifact_prefix="$build/" "$work/corpus" "$KIV_ROOT/fuzz/corpus" >"$work/log" 2>&1 || {
  tail -n 60 "$work/log"
  echo "fuzzing failed"
  exit 1
}
grep -E '^stat::|^Done|#[0-9]+.*DONE' "$work/log" || true
