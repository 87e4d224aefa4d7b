#!/usr/bin/env bash
# The delivery benchmark: an hour of music-like material made here (kiv_delivery_hour: 61 minutes,
# 44.1 kHz, 24-bit stereo) through `kivmax render` with the defaults and with loudness targets,
# beside ffmpeg loudnorm's analysis pass over the same file, in the same run; then the delivery and
# the ffmpeg pass again on two cores (taskset -c 0-1). Wall and processor seconds and the largest
# resident memory of each, and the ratios to the ffmpeg pass.
#
#   bash bench/delivery/run.sh
#
# Environment: KIV_DELIVERY_BUILD (build folder, default build/linux), KIV_DELIVERY_DIR (where the
# hour and the outputs go, default a temporary folder; the hour is kept there and made once),
# KIV_DELIVERY_MINUTES (default 61), KIV_DELIVERY_BEFORE (a second kivmax binary timed beside, e.g.
# an older build), KIV_DELIVERY_TWO_CORES=0 to skip the two-core rows.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib.sh
source "$here/../../scripts/lib.sh"

need_build_tools
need ffmpeg time

build=${KIV_DELIVERY_BUILD:-$KIV_ROOT/build/linux}
if [ "$build" = "$KIV_ROOT/build/linux" ]; then
  configure_and_build linux
fi
dir=${KIV_DELIVERY_DIR:-}
if [ -z "$dir" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
minutes=${KIV_DELIVERY_MINUTES:-61}
hour=$dir/hour-$minutes.wav
[ -f "$hour" ] || "$build/kiv_delivery_hour" "$hour" "$minutes"

kivmax=$build/kivmax
rows=()
ffmpeg_wall=""
# run NAME COMMAND...: times one command, keeps its row.
run() {
  local name=$1
  shift
  local log=$dir/$name.log
  /usr/bin/time -f "%e %U %S %M" -o "$dir/$name.time" "$@" >"$log" 2>&1 || {
    echo "$name failed:"
    tail -5 "$log"
    return 1
  }
  read -r wall user sys rss <"$dir/$name.time"
  local trials
  trials=$(grep -o 'after [0-9]* trials' "$log" | head -1 | tr -dc '0-9' || true)
  rows+=("$name|$wall|$user|$sys|$rss|${trials:--}")
  printf '%-34s %8.2f s wall %8.2f s user %8.2f s sys %8d KB %6s trials\n' "$name" "$wall" "$user" "$sys" \
    "$rss" "${trials:--}"
}

echo "== $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $hour"
ffmpeg_pass=(ffmpeg -hide_banner -nostats -i "$hour" -af loudnorm=I=-14:TP=-1:print_format=json -f null -)
run ffmpeg-loudnorm-analysis "${ffmpeg_pass[@]}"
run kivmax-defaults "$kivmax" render "$hour" "$dir/defaults.wav"
run kivmax-14-1 "$kivmax" render "$hour" "$dir/t14.wav" --target-lufs -14 --true-peak -1
run kivmax-9-1 "$kivmax" render "$hour" "$dir/t9.wav" --target-lufs -9 --true-peak -1
if [ -n "${KIV_DELIVERY_BEFORE:-}" ]; then
  run before-defaults "$KIV_DELIVERY_BEFORE" render "$hour" "$dir/b-defaults.wav"
  run before-14-1 "$KIV_DELIVERY_BEFORE" render "$hour" "$dir/b14.wav" --target-lufs -14 --true-peak -1
fi
if [ "${KIV_DELIVERY_TWO_CORES:-1}" != "0" ]; then
  run 2cores-ffmpeg-loudnorm-analysis taskset -c 0-1 "${ffmpeg_pass[@]}"
  run 2cores-kivmax-14-1 taskset -c 0-1 "$kivmax" render "$hour" "$dir/c14.wav" --target-lufs -14 --true-peak -1
  run 2cores-kivmax-defaults taskset -c 0-1 "$kivmax" render "$hour" "$dir/c-defaults.wav"
fi

echo
echo "| run | wall s | user s | largest resident MB | trials | ffmpeg pass / this |"
echo "|---|---|---|---|---|---|"
for r in "${rows[@]}"; do
  IFS='|' read -r name wall user sys rss trials <<<"$r"
  ref=ffmpeg-loudnorm-analysis
  [[ $name == 2cores-* ]] && ref=2cores-ffmpeg-loudnorm-analysis
  refwall=$(awk -F'|' -v n="$ref" '$1 == n { print $2 }' < <(printf '%s\n' "${rows[@]}"))
  awk -v n="$name" -v w="$wall" -v u="$user" -v m="$rss" -v t="$trials" -v f="$refwall" \
    'BEGIN { printf "| %s | %.1f | %.1f | %.0f | %s | %.1fx |\n", n, w, u, m / 1024, t, f / w }'
done
