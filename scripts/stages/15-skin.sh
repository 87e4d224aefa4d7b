#!/usr/bin/env bash
# The committed skin bitmap is what its source draws (resources/make-skin.sh --check).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bash "$KIV_ROOT/resources/make-skin.sh" --check
