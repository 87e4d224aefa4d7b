# Shared by the scripts: package installation and the build folders.
# shellcheck shell=bash

KIV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIV_JOBS=${KIV_JOBS:-$(nproc)}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# need PACKAGE...: installs the Debian packages that are not installed yet.
need() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ -z "${KIV_APT_UPDATED:-}" ]; then
    as_root apt-get update -qq || true
    export KIV_APT_UPDATED=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The packages every build needs.
need_build_tools() {
  need cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
    libsndfile1-dev libebur128-dev libsoxr-dev libcairo2-dev libcli11-dev libx11-dev lv2-dev liblilv-dev lilv-utils sordi
}

# configure_and_build PRESET: configures (once) and builds one preset.
configure_and_build() {
  local preset=$1
  (cd "$KIV_ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$KIV_JOBS")
}
