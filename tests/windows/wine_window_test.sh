#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows build's window under wine on a virtual X display (Xvfb):
#   wine_window_test.sh CASE LINUX_PROGRAM WINDOWS_PROGRAM PROBE
#   window   paused and saved with F12, the frame is the Linux build's headless frame, and the
#            window shows it whole and in place; its sound reaches SDL's disk writer; Ctrl+C in
#            the window ends the run
#   console_ctrl_c  Ctrl+C at the console ends the window's run through the show's exit
# Every wait is for what the program reports (its player's events, stderr, its exit), with a
# minute's deadline.
set -euo pipefail
case_name=$1
linux=$2
windows=$3
probe=$4
work=$(mktemp -d)
wine_pid=
xvfb_pid=
cleanup() {
  [ -n "$wine_pid" ] && kill -KILL "$wine_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
fail() {
  echo "FAIL ($case_name): $*" >&2
  [ -s "$work/err" ] && sed 's/^/  stderr: /' "$work/err" >&2
  exit 1
}
show_alive() { kill -0 "$wine_pid" 2>/dev/null; }
show_exit_code() {
  local rc=0
  wait "$wine_pid" || rc=$?
  wine_pid=
  echo "$rc"
}
events=$work/events
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib/show_waits.sh"
source "$here/../../scripts/xvfb.sh"
zkv_start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The program in its window, its player's events in $events (wine hands the environment on).
start_show() {
  (cd "$work" && ZKV_PLAYER_EVENTS="$events" exec wine "$windows" "$@") >"$work/out" 2>"$work/err" &
  wine_pid=$!
}
window_id() {
  timeout "$deadline_s" xdotool search --sync --name '^ZU KLOMB VRANT' | head -1 || true
}
# Waits until stderr holds a line matching $1.
wait_stderr() {
  for _ in $(seq $((deadline_s * 20))); do
    grep -q -- "$1" "$work/err" && return 0
    show_alive || break
    sleep 0.05
  done
  fail "stderr never held '$1'"
}

case $case_name in
  window)
    # SDL's disk writer for a sound device. What it hears is not --wav's samples: the sound is
    # resampled and steered against the device's clock, and its queue fills gaps with silence.
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window titled ZU KLOMB VRANT"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key Pause
    paused=$(wait_event 0 '$2 == "paused"')
    # The picture once the pause's line has gone from it, then once the line naming the file.
    wait_event "$paused" '$2 == "osd" && NF == 2' >/dev/null
    noted=$(events_so_far)
    xdotool key F12
    wait_stderr 'screenshot saved as'
    wait_event "$noted" '$2 == "osd" && NF == 2' >/dev/null
    "$probe" shot "$wid" "$work/shown.png" >"$work/shown.txt"
    xdotool key ctrl+c
    expect_exit 10 0
    tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
    grep -q '"key":"ctrl+c"' "$work/trace.jsonl" || fail "no ctrl+c in the trace"
    grep -q 'warning' "$work/err" && fail "it warned"
    # The two seconds before the pause were heard: the tune, not the queue's silence.
    heard=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(sum(1 for i in range(0, len(d) - 1, 2) if d[i:i + 2] != b"\0\0"))' "$work/sound.raw")
    [ "$heard" -gt 48000 ] || fail "only $heard samples of sound reached the device"
    read -r _ w h < <(grep '^size' "$work/shown.txt")
    # The default size: the largest 4:3 within three quarters of the 1280x960 desktop.
    [ "$w" -eq 960 ] && [ "$h" -eq 720 ] || fail "the window is ${w}x${h}, not 960x720"
    shots=("$work"/zuklombvrant-*.png)
    [ ${#shots[@]} -eq 1 ] || fail "F12 made ${#shots[@]} screenshots, not one"
    frame=$(sed -n 's/.*zuklombvrant-0*\([0-9][0-9]*\)\.png$/\1/p' <<<"${shots[0]}")
    "$linux" --headless --seconds $((frame / 59 + 2)) --frames "$work/ref"
    ref=$work/ref/$(printf %06d "$frame").png
    cmp -s "${shots[0]}" "$ref" || fail "${shots[0]##*/} is not the headless frame $frame"
    python3 "$here/../realtime/picture_check.py" "$work/shown.png" "$ref" ||
      fail "the window does not show the frame"
    ;;
  console_ctrl_c)
    # SIGINT, which wine hands to the console's handler as CTRL_C_EVENT (see wine_test.sh).
    export SDL_AUDIODRIVER=dummy
    start_show --trace trace.jsonl
    wait_frame 60
    kill -INT "$wine_pid"
    expect_exit 10 0
    [ ! -s "$work/err" ] || fail "it printed"
    tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
