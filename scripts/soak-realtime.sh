#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The realtime soak: the show in a window under Xvfb with --sync exact for ten minutes
# (or SECONDS), then for one minute, with SDL's dummy sound. Prints the CPU share of one core,
# how far emulated time drifted from the wall clock (the two runs' start-up cancels out) and
# anything the program said. Underruns need a real sound device to mean anything: SDL's dummy
# driver takes samples about 7% faster than its rate, and the host pads that with silence.
#   bash scripts/soak-realtime.sh [SECONDS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
zkv_install "${zkv_packages[@]}" bc
zkv_build Release
seconds=${1:-600}
work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT

source "$ZKV_ROOT/scripts/xvfb.sh"
zkv_start_xvfb "$work" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ticks=$(getconf CLK_TCK)

# One run: wall seconds, CPU seconds (user + system) of the program.
run() {
  local s=$1 start end
  start=$(date +%s.%N)
  ZKV_PACING_REPORT=1 "$ZKV_BUILD/zuklombvrant" --sync exact --seconds "$s" --trace "$work/t$s.jsonl" \
    2>"$work/err$s" &
  local pid=$!
  local cpu=0
  while kill -0 "$pid" 2>/dev/null; do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) && cpu=$(echo "$stat" | awk '{print $14 + $15}')
    sleep 1
  done
  wait "$pid"
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(echo "$cpu / $ticks" | bc -l)"
}

# A first short run warms the caches, so that both measured runs start up alike.
run 5 >/dev/null
read -r wall_short cpu_short < <(run 60)
read -r wall_long cpu_long < <(run "$seconds")
drift=$(echo "($wall_long - $wall_short) - ($seconds - 60)" | bc -l)
printf 'run of %s s: wall %.3f s, CPU %.1f s = %.2f%% of one core\n' "$seconds" "$wall_long" "$cpu_long" \
  "$(echo "100 * $cpu_long / $wall_long" | bc -l)"
printf 'wall time of the long run less the short one, less %s s: %+.1f ms (start-up differences included)\n' \
  "$((seconds - 60))" "$(echo "1000 * $drift" | bc -l)"
echo "what the ${seconds}-second run said:"
sed 's/^/  /' "$work/err$seconds"
# The pacer counts every frame from one anchor, so only a re-anchoring after a stall of more
# than 100 ms moves emulated time off the wall clock; the two runs' start-ups differ by a few
# tens of milliseconds, which the comparison above cannot tell apart from drift.
if ! grep -q 'pacing: 0 re-anchors' "$work/err$seconds"; then
  echo "FAIL: the clock re-anchored during the run" >&2
  exit 1
fi
late_ms=$(sed -n 's/.*the last frame came \([0-9.]*\) ms after its time.*/\1/p' "$work/err$seconds")
if [ -z "$late_ms" ] || [ "$(echo "$late_ms > 16.7" | bc -l)" -eq 1 ]; then
  echo "FAIL: the last frame was more than a frame behind the wall clock" >&2
  exit 1
fi
