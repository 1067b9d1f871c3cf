#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What --record costs, as a user runs it: for each output, the wall time of a headless run
# pinned to 1, 2 and 4 cores (taskset), the multiple of the stretch's real time and the file's
# size. Animated pictures over 10 s (the runners, 50-60 s) and 90 s (the show's start);
# videos over the show's first minute.
#   bench/record_speed.sh [BINARY] [FIRST_CORE]   (defaults: build/zuklombvrant, 0)
# Not a test: it asserts nothing, it prints the figures. On a shared machine the figures wander
# with the load; run it twice and take the better.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$root/build/zuklombvrant}
first=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$bin" ] || { echo "no program at $bin (build it first, or name it)" >&2; exit 2; }

# One run: cores, start, end, file name, more options.
measure() {
  local cores=$1 start=$2 end=$3 file=$4
  shift 4
  local last=$((first + cores - 1)) began ended
  rm -f "$work/$file"
  began=$(date +%s.%N)
  taskset -c "$first-$last" "$bin" --headless --start "$start" --seconds "$end" \
    --record "$work/$file" "$@" 2>/dev/null
  ended=$(date +%s.%N)
  awk -v f="$file $*" -v c="$cores" -v s="$((end - start))" -v b="$began" -v e="$ended" \
    -v size="$(stat -c %s "$work/$file")" \
    'BEGIN { t = e - b; printf "%-28s %d core(s) %3d s: %7.2f s wall %6.1fx real time %8.0f KiB\n",
             f, c, s, t, s / t, size / 1024 }'
}

for cores in 1 2 4; do
  for picture in show.webp show.apng show.gif; do
    measure "$cores" 50 60 "$picture"
    measure "$cores" 0 90 "$picture"
  done
  measure "$cores" 0 60 show.mp4
  measure "$cores" 0 60 show.mkv --record-size native
done
