#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal host's cost in symbols mode over a whole pass of the show (0 s to the second
# crowd, about 92 s), and scene by scene: its CPU time in a tmux pane of each size, as a share
# of one core, and the bytes it writes to the terminal per second (the kernel's count of the
# bytes the process wrote, which is the drawing: nothing else is written).
#   bench/terminal_cost.sh [BINARY] [SIZE...]     (defaults: build/zuklombvrant, 80x25 200x60)
# The scenes' frames come from a headless trace; the pane's run is sampled as its player's
# events pass them. Needs tmux. Not a test: it asserts nothing, it prints the figures.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(realpath "${1:-$root/build/zuklombvrant}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(80x25 200x60)
work=$(mktemp -d)
socket=$work/tmux.sock
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -x "$bin" ] || { echo "no program at $bin (build it first, or name it)" >&2; exit 2; }

# The first pass's scenes: "FRAME NAME" at each start, and "FRAME end" at the second crowd.
"$bin" --headless --seconds 100 --trace "$work/trace.jsonl"
python3 - "$work/trace.jsonl" >"$work/scenes" <<'PY'
import json, sys
starts = [e for e in map(json.loads, open(sys.argv[1])) if e["event"] == "scene"]
first = [e for e in starts[1:] if e["name"] == "crowd"][0]
for e in starts:
    if e["cycle"] >= first["cycle"]:
        break
    print(-(-e["cycle"] // 19912), e["name"])  # the first frame that starts at or after it
print(-(-first["cycle"] // 19912), "end")
PY
end_frame=$(awk '$2 == "end" { print $1 }' "$work/scenes")
end_s=$(((end_frame * 19912 + 1193181) / 1193182 + 2))

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
written() { sed -n 's/^wchar: //p' "/proc/$1/io"; }
latest_frame() { awk '$2 == "frame" { n = $3 } END { print n + 0 }' "$work/events" 2>/dev/null || echo 0; }

for size in "${sizes[@]}"; do
  cols=${size%x*}
  rows=${size#*x}
  rm -f "$work/pid" "$work/events" "$work/samples"
  tmux -S "$socket" new-session -d -x "$cols" -y "$rows" \
    "echo \$\$ >'$work/pid'; exec env SDL_AUDIODRIVER=dummy ZKV_PLAYER_EVENTS='$work/events' '$bin' --terminal --terminal-graphics symbols --seconds $end_s 2>/dev/null"
  for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid")
  # A sample as the picture passes each scene's first frame: "NAME TICKS BYTES SECONDS".
  while read -r frame name; do
    while [ "$(latest_frame)" -lt "$frame" ]; do
      kill -0 "$pid" 2>/dev/null || { echo "the run ended early" >&2; exit 1; }
      sleep 0.02
    done
    echo "$name $(ticks "$pid") $(written "$pid") $(date +%s.%N)" >>"$work/samples"
  done <"$work/scenes"
  tmux -S "$socket" kill-server 2>/dev/null || true
  awk -v hz="$hz" -v size="$size" '
    function line(what, c, b, t) {
      printf "  %-10s CPU %5.1f%% of one core, %6.1f KB/s\n", what, 100 * c / hz / t, b / 1000 / t }
    NR > 1 { line(name, $2 - c, $3 - b, $4 - t) }
    NR == 1 { c0 = $2; b0 = $3; t0 = $4 }
    { name = $1; c = $2; b = $3; t = $4 }
    END {
      printf "terminal host, symbols, %s, one whole pass (%.0f s):\n", size, t - t0
      line("whole", c - c0, b - b0, t - t0) }' "$work/samples" |
    # The whole pass first, then the scenes in order.
    awk '/^terminal/ { head = $0; next } /whole/ { whole = $0; next } { rest = rest $0 "\n" }
      END { print head; print whole; printf "%s", rest }'
done
echo "  on: $(nproc) cores, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -1)"
