#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The day-long soak: 24 emulated hours headless with --trace, checked as it goes.
#   bash scripts/soak.sh [emulated-seconds]     (default 86400)
# Checks that the player never goes idle after start-up, that the music ticks match the
# elapsed cycles exactly (every entry starts where the one before ended), that every pass
# plays the same scenes in the same order, and that resident memory does not grow.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
zkv_install "${zkv_packages[@]}" python3
zkv_build Release
seconds=${1:-86400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

start=$(date +%s.%N)
"$ZKV_BUILD/zuklombvrant" --headless --seconds "$seconds" --trace "$work/t.jsonl" &
pid=$!
python3 "$ZKV_ROOT/scripts/soak_check.py" "$pid" "$work" "$seconds"
wait "$pid"
end=$(date +%s.%N)
python3 -c "import sys; s=float(sys.argv[3]); w=float(sys.argv[2])-float(sys.argv[1]); print(f'wall time {w:.1f} s, {s/w:.0f} emulated seconds per wall second')" "$start" "$end" "$seconds"
