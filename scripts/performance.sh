#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures this machine and writes docs/performance.md: headless speed with each output,
# realtime CPU share and frame-interval spread, peak memory, start-up time.
#   bash scripts/performance.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
zkv_install "${zkv_packages[@]}" python3 libxdamage-dev
zkv_build Release
python3 "$ZKV_ROOT/scripts/performance.py" "$ZKV_BUILD" "$ZKV_ROOT/docs/performance.md"
