#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The web page's underruns with its main thread blocked 100 ms (or STALL_MS) once a second,
# beside none blocked (bench/web_stall.js). Builds the page if needed.
#   bench/web_stall.sh [SECONDS] [RUNS] [STALL_MS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
[ -e "$root/build-web/site/index.html" ] || bash "$root/scripts/build-web.sh"
zkv_npm_ci
node "$root/bench/web_stall.js" "$root/build-web/site" "${1:-10}" "${2:-3}" "${3:-100}"
