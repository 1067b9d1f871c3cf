#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The realtime host's cost: its CPU time over a run in a 960x720 window under Xvfb (the default
# window on a 1280x960 desktop), as a share of one core, and the spread of its frame
# presentation intervals, seen from outside through the X DAMAGE extension.
#   bench/realtime_cpu.sh [BINARY] [SECONDS] [playing|paused]
#                                     (defaults: build/zuklombvrant, 60, playing)
# paused: the show is paused with Alt+P after the start-up, and measured once the on-screen
# line has gone (a paused picture with nothing changing on it).
# Needs Xvfb, xdotool, a C++ compiler, libx11-dev and libxdamage-dev. Not a test: it asserts
# nothing, it prints the figures.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$root/build/zuklombvrant}
seconds=${2:-60}
mode=${3:-playing}
case $mode in playing | paused) ;; *) echo "mode: playing or paused, not $mode" >&2; exit 2 ;; esac
work=$(mktemp -d)
xvfb_pid=
show_pid=
cleanup() {
  [ -n "$show_pid" ] && kill -KILL "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

[ -x "$bin" ] || { echo "no program at $bin (build it first, or name it)" >&2; exit 2; }
c++ -std=c++20 -O2 "$root/bench/present_watch.cpp" -lX11 -lXdamage -o "$work/present_watch"

source "$root/scripts/xvfb.sh"
zkv_start_xvfb "$work" || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

"$bin" --seconds $((seconds + 10)) &
show_pid=$!
wid=$(timeout 20 xdotool search --sync --name '^ZU KLOMB VRANT' | head -1)
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
sleep 2 # past the start-up
if [ "$mode" = paused ]; then
  xdotool windowfocus --sync "$wid" key alt+p
  sleep 3 # the on-screen line has gone
fi

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
show0=$(ticks "$show_pid")
x0=$(ticks "$xvfb_pid")
t0=$(date +%s.%N)
"$work/present_watch" "$wid" "$seconds" >"$work/presents"
t1=$(date +%s.%N)
show1=$(ticks "$show_pid")
x1=$(ticks "$xvfb_pid")
kill -TERM "$show_pid"
wait "$show_pid" || true
show_pid=

share() { awk -v a="$1" -v b="$2" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "%.2f%%", 100 * (b - a) / hz / (t1 - t0) }'; }
echo "realtime host, ${mode}, ${seconds} s in a ${geometry} window under Xvfb, sound: $SDL_AUDIODRIVER"
echo "  CPU: $(share "$show0" "$show1") of one core (the X server: $(share "$x0" "$x1"))"
sed 's/^/  /' "$work/presents"
echo "  on: $(nproc) cores, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -1)"
