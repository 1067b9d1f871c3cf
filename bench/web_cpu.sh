#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web page's CPU share in headless Chromium, the median of RUNS (default 3) runs of SECONDS
# (default 60), beside the native window's (bench/realtime_cpu.sh) over the same time. Builds
# the page if needed.
#   bench/web_cpu.sh [SECONDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
runs=${2:-3}
source "$root/scripts/setup.sh"
[ -e "$root/build-web/site/index.html" ] || bash "$root/scripts/build-web.sh"
zkv_npm_ci
node "$root/bench/web_cpu.js" "$root/build-web/site" "$seconds" "$runs"
if [ -x "$root/build/zuklombvrant" ]; then
  bash "$root/bench/realtime_cpu.sh" "$root/build/zuklombvrant" "$seconds"
fi
