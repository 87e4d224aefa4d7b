#!/usr/bin/env bash
# The house checks of .clang-tidy (Debian's clang-tidy) over every tracked C++ source the Linux
# build compiles, headers of ours included: any finding fails the stage. Where an interface forces a
# construct the checks dislike, the line carries a NOLINT naming the check and the reason.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_build_tools
need clang-tidy python3
cd "$KIV_ROOT"
cmake --preset linux >/dev/null
# The generated sources some files include are made by the build.
cmake --build --preset linux -j "$KIV_JOBS" --target kiv_skin >/dev/null
mapfile -t files < <(python3 - <<'PY'
import json, os, subprocess
tracked = set(subprocess.run(["git", "ls-files", "*.cpp"], capture_output=True, text=True, check=True).stdout.split())
root = os.getcwd()
for entry in json.load(open("build/linux/compile_commands.json")):
    path = os.path.relpath(entry["file"], root)
    if path in tracked:
        print(path)
PY
)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p build/linux -j "$KIV_JOBS" -quiet "${files[@]}" >"$log" 2>&1 || true
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: $(wc -l <<<"$findings") findings in ${#files[@]} files" >&2
  exit 1
fi
echo "clang-tidy: no findings in ${#files[@]} files"
