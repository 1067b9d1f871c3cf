#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal host's cost in symbols mode: its CPU time over a run in a tmux pane of 80x25 and
# of 200x60, as a share of one core, and the bytes it writes to the terminal per second (the
# kernel's count of the bytes the process wrote, which is the drawing: nothing else is written).
#   bench/terminal_cost.sh [BINARY] [SECONDS]     (defaults: build/zuklombvrant, 60)
# Needs tmux. Not a test: it asserts nothing, it prints the figures.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$root/build/zuklombvrant}
seconds=${2:-60}
work=$(mktemp -d)
socket=$work/tmux.sock
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -x "$bin" ] || { echo "no program at $bin (build it first, or name it)" >&2; exit 2; }

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
written() { sed -n 's/^wchar: //p' "/proc/$1/io"; }

for size in 80x25 200x60; do
  cols=${size%x*}
  rows=${size#*x}
  rm -f "$work/pid"
  tmux -S "$socket" new-session -d -x "$cols" -y "$rows" \
    "echo \$\$ >'$work/pid'; exec env SDL_AUDIODRIVER=dummy '$bin' --terminal --terminal-graphics symbols --seconds $((seconds + 5)) 2>/dev/null"
  for _ in $(seq 50); do [ -s "$work/pid" ] && break; sleep 0.1; done
  pid=$(cat "$work/pid")
  sleep 2 # past the start-up
  c0=$(ticks "$pid")
  b0=$(written "$pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(ticks "$pid")
  b1=$(written "$pid")
  t1=$(date +%s.%N)
  tmux -S "$socket" kill-server 2>/dev/null || true
  awk -v c0="$c0" -v c1="$c1" -v b0="$b0" -v b1="$b1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    -v size="$size" -v s="$seconds" 'BEGIN {
      printf "terminal host, symbols, %s, %d s of the show (%s colours): CPU %.2f%% of one core, %.1f KB/s written\n",
        size, s, ENVIRON["ZKV_COLOURS"] == "" ? "tmux" : ENVIRON["ZKV_COLOURS"],
        100 * (c1 - c0) / hz / (t1 - t0), (b1 - b0) / 1000 / (t1 - t0) }'
done
echo "  on: $(nproc) cores, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -1)"
