#!/usr/bin/env bash
# Kiv Maximizer side by side with open-source peak limiters on this machine: throughput (median of
# alternating runs over the same in-memory 60-second signal) and instructions per stereo frame
# counted by callgrind inside the processing loop only.
#
#   bash bench/peers/run.sh [extra kiv_peer_bench arguments, e.g. --reps 9]
#
# Environment: KIV_PEER_BUILD (build folder, default build/linux), KIV_PEER_REPS (default 7),
# KIV_PEER_CALLGRIND=0 to skip the instruction counts, KIV_PEER_CG_SECONDS (default 60),
# KIV_PEER_STAGES=0 to skip the per-stage profile (bench/stages).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib.sh
source "$here/../../scripts/lib.sh"

need_build_tools
need liblilv-dev lv2-dev x42-plugins lsp-plugins-vst valgrind

build=${KIV_PEER_BUILD:-$KIV_ROOT/build/linux}
if [ "$build" = "$KIV_ROOT/build/linux" ]; then
  configure_and_build linux
else
  (cd "$KIV_ROOT" && cmake --preset linux -B "$build" >/dev/null && cmake --build "$build" -j "$KIV_JOBS")
fi

host=$build/kiv_peer_bench
common=(--kiv "$build/Kiv_Maximizer.so" --kiv3 "$build/Kiv_Maximizer.vst3" --gain "$build/kiv_bench_gain.so")
engines=(kiv kiv-vst3 kiv-eq kiv-full kiv-smooth kiv-falling kiv-smoothsk kiv-fallingsk x42 lsp floor)

echo "== Throughput (in-memory host, timed around the block loop only)"
"$host" "${common[@]}" --reps "${KIV_PEER_REPS:-7}" "$@"

if [ "${KIV_PEER_CALLGRIND:-1}" != "0" ]; then
  seconds=${KIV_PEER_CG_SECONDS:-60}
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  echo
  echo "== Instructions per stereo frame (callgrind, block loop only)"
  printf '%-13s %10s %16s %12s\n' engine frames instructions "per frame"
  for e in "${engines[@]}"; do
    if ! valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/$e.out" \
        "$host" "${common[@]}" --seconds "$seconds" "$@" --callgrind --only "$e" >"$out/$e.log" 2>&1; then
      echo "$e: valgrind failed:"; tail -5 "$out/$e.log"; continue
    fi
    frames=$(awk -v e="$e" '$1 == "counting" && $2 == e { print $4; exit }' "$out/$e.log")
    if [ -z "$frames" ]; then
      printf '%-13s %10s\n' "$e" "unavailable"; continue
    fi
    ir=$(awk '$1 == "totals:" { print $2; exit }' "$out/$e.out")
    awk -v e="$e" -v ir="$ir" -v f="$frames" 'BEGIN { printf "%-13s %10d %16d %12.1f\n", e, f, ir, ir / f }'
  done
fi

if [ "${KIV_PEER_STAGES:-1}" != "0" ]; then
  echo
  echo "== Per stage (kiv_stage_bench: the block path stage by stage, each timed; not the product's build)"
  "$build/kiv_stage_bench" --reps "${KIV_PEER_REPS:-7}"
  "$build/kiv_stage_bench" --reps "${KIV_PEER_REPS:-7}" --algorithm 3 --eq
  # The same pass frame by frame (the form for processors without AVX), and the bands one by one.
  "$build/kiv_stage_bench" --reps "${KIV_PEER_REPS:-7}" --algorithm 3 --eq --tier SSE2
  "$build/kiv_stage_bench" --reps "${KIV_PEER_REPS:-7}" --algorithm 3 --eq --separate
fi
