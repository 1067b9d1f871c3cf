#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The realtime host in a real window on a virtual X display (Xvfb), with SDL's dummy sound:
#   realtime_test.sh CASE BINARY PROBE
# CASE: window, ctrl_c, close, sigint, sigterm, trace, keys, screenshot, warnings, no_display,
# and the player: pause, seek, seek_keys, scene, osd, f11_no_wm, fullscreen_no_wm, icon, start,
# outputs.
# Every wait is for what the program reports (its player's events, stderr, the trace, its exit),
# with a minute's deadline; wall time only bounds the waits, and every check is on the program's
# own output.
set -euo pipefail

case=$1
bin=$2
probe=$3
work=$(mktemp -d)
xvfb_pid=
show_pid=

cleanup() {
  [ -n "$show_pid" ] && kill -KILL "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr" >&2
  exit 1
}

# A display of its own (no race between parallel tests).
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
start_display() {
  zkv_start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# The show in its own session, so that it gets SIGINT as from a terminal (a background job of
# a script ignores it otherwise). Its player's events go to $events.
events=$work/events
start_show() {
  (cd "$work" && ZKV_PLAYER_EVENTS="$events" exec setsid "$bin" "$@") 2>"$work/stderr" &
  show_pid=$!
}

window_id() {
  timeout "$deadline_s" xdotool search --sync --name '^ZU KLOMB VRANT' | head -1
}


# Waits until stderr holds $2 lines matching $1.
wait_stderr() {
  for _ in $(seq $((deadline_s * 20))); do
    [ "$(grep -c -- "$1" "$work/stderr" || true)" -ge "$2" ] && return 0
    kill -0 "$show_pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "stderr never held $2 lines with '$1'"
}

# Waits until the window's geometry is $1x$2 on the X server.
wait_size() {
  for _ in $(seq $((deadline_s * 20))); do
    xdotool getwindowgeometry "$wid" | grep -q "Geometry: $1x$2\$" && return 0
    sleep 0.05
  done
  fail "the window never was $1x$2: $(xdotool getwindowgeometry "$wid")"
}

show_alive() { kill -0 "$show_pid" 2>/dev/null; }
show_exit_code() {
  local rc=0
  wait "$show_pid" || rc=$?
  show_pid=
  echo "$rc"
}
source "$(dirname "${BASH_SOURCE[0]}")/../lib/show_waits.sh"

field() { # field JSONLINE NAME: an integer field of a trace line
  sed -n "s/.*\"$2\":\([0-9]*\).*/\1/p" <<<"$1"
}

# The run ended through the show's exit: nothing printed, the trace's last event is exit.
expect_clean_end() {
  [ -s "$work/stderr" ] && fail "printed something"
  tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
}

# The frame numbers of the F12 screenshots, in the order taken.
frame_numbers() {
  ls -tr "$work" | sed -n 's/^zuklombvrant-\([0-9]*\)\(-[0-9]*\)\{0,1\}\.png$/\1/p' |
    sed 's/^0*\([0-9]\)/\1/'
}

# Every F12 screenshot equals the headless frame of its number in $work/ref.
expect_screenshots_match() {
  local shot frame
  for shot in "$work"/zuklombvrant-*.png; do
    frame=$(sed -n 's/.*zuklombvrant-\([0-9]*\).*/\1/p' <<<"$shot")
    cmp -s "$shot" "$work/ref/$frame.png" || fail "${shot##*/} is not the headless frame $frame"
  done
}

seconds_of() { # the --keys time of a cycle, exact to the cycle
  python3 -c "print('%.9f' % ($1 / 1193182))"
}

picture_check="$(dirname "${BASH_SOURCE[0]}")/picture_check.py"

export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER

case $case in
  window)
    start_display
    start_show --seconds 12
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window titled ZU KLOMB VRANT"
    wait_frame 180
    # The title names the scene running: the crowd, three seconds in.
    [ "$(xdotool getwindowname "$wid")" = "ZU KLOMB VRANT · crowd" ] ||
      fail "wrong title: $(xdotool getwindowname "$wid")"
    read -r _ w h < <("$probe" shot "$wid" | grep '^size')
    # The default size: the largest 4:3 within three quarters of the 1280x960 desktop.
    [ "$w" -eq 960 ] && [ "$h" -eq 720 ] || fail "window is ${w}x${h}, expected 960x720"
    white=$("$probe" shot "$wid" | awk '/^white/ {print $2}')
    [ "$white" -gt 2000 ] || fail "only $white white pixels: no crowd of white figures"
    # A wide window shows the 4:3 picture in the middle, black on either side.
    before=$(events_so_far)
    xdotool windowsize "$wid" 1000 600
    # The window takes the size, then presents a few frames at it.
    resized=$(wait_event "$before" '$2 == "resized" && $3 == 1000 && $4 == 600')
    shown=$(wait_event "$resized" '$2 == "frame"')
    wait_event "$shown" '$2 == "frame"' >/dev/null
    "$probe" shot "$wid" "$work/wide.png" >"$work/wide.txt"
    read -r _ w h < <(grep '^size' "$work/wide.txt")
    read -r _ x0 y0 x1 y1 < <(grep '^box' "$work/wide.txt")
    white=$(awk '/^white/ {print $2}' "$work/wide.txt")
    [ "$w" -eq 1000 ] && [ "$h" -eq 600 ] || fail "resize to 1000x600 gave ${w}x${h}"
    [ "$white" -gt 1000 ] || fail "nothing white after the resize"
    [ "$x0" -ge 100 ] && [ "$x1" -le 899 ] ||
      fail "picture spills into the letterbox: columns $x0..$x1, expected within 100..899"
    [ $((x1 - x0)) -gt 600 ] || fail "the picture is not 800 wide: columns $x0..$x1"
    kill -TERM "$show_pid"
    expect_exit 10 0
    ;;

  ctrl_c)
    # Pressed 3 s in, in the crowd scene (which polls the keyboard at every frame).
    start_display
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 180
    xdotool windowfocus --sync "$wid" key ctrl+c
    expect_exit 10 0
    expect_clean_end
    key=$(grep '"event":"key"' "$work/trace.jsonl" | tail -1)
    [ -n "$key" ] || fail "no key in the trace"
    grep -q '"key":"ctrl+c"' <<<"$key" || fail "the key was not ctrl+c: $key"
    arrived=$(field "$key" arrived)
    exit_cycle=$(field "$(tail -1 "$work/trace.jsonl")" cycle)
    [ "$exit_cycle" -ge "$arrived" ] && [ $((exit_cycle - arrived)) -le $((2 * 19912)) ] ||
      fail "exit at cycle $exit_cycle, more than two frames after the key at $arrived"
    ;;

  close)
    start_display
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    "$probe" close "$wid"
    expect_exit 10 0
    expect_clean_end
    ;;

  sigint | sigterm)
    start_display
    start_show --trace trace.jsonl
    [ -n "$(window_id)" ] || fail "no window"
    wait_frame 120
    kill "-${case#sig}" "$show_pid"
    expect_exit 10 0
    expect_clean_end
    ;;

  trace)
    # Without keys the realtime run is the headless run, event for event.
    start_display
    start_show --seconds 10 --trace trace.jsonl
    expect_exit 40 0
    "$bin" --headless --seconds 10 --trace "$work/headless.jsonl"
    cmp "$work/trace.jsonl" "$work/headless.jsonl" || fail "the traces differ"
    ;;

  keys)
    # --keys work in the window as headless: the same presses give the same trace, to the
    # Ctrl+C that ends it.
    start_display
    start_show --keys 1.5:space,2:left,2.5:shift,3:ctrl+c --trace trace.jsonl
    expect_exit 20 0
    "$bin" --headless --keys 1.5:space,2:left,2.5:shift,3:ctrl+c --trace "$work/headless.jsonl"
    cmp "$work/trace.jsonl" "$work/headless.jsonl" || fail "the traces differ"
    grep -q '"key":"ctrl+c"' "$work/trace.jsonl" || fail "no ctrl+c in the trace"
    ;;

  screenshot)
    # F12 twice; F11 and Alt+Enter on the way (fullscreen, which needs a window manager to
    # show): none of the host keys reaches the show.
    start_display
    start_show --seconds 5 --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key F12
    wait_stderr 'screenshot saved as' 1
    xdotool key F11 alt+Return F12
    expect_exit 20 0
    shots=("$work"/zuklombvrant-*.png)
    [ ${#shots[@]} -eq 2 ] && [ -s "${shots[0]}" ] && [ -s "${shots[1]}" ] ||
      fail "two F12 presses did not make two screenshots"
    [ "$(grep -c 'screenshot saved as' "$work/stderr")" -eq 2 ] || fail "did not say where"
    grep -q "${shots[0]##*/}" "$work/stderr" || fail "named another file than it wrote"
    # 320x200, as --frames writes them.
    [ "$(od -An -tx1 -j16 -N8 "${shots[0]}" | tr -d ' \n')" = "00000140000000c8" ] ||
      fail "the screenshot is not 320x200"
    grep -q '"event":"key"' "$work/trace.jsonl" && fail "a host key reached the show"
    true
    ;;

  warnings)
    # No sound device: one line, and the show runs silent to its end. (The display's part, the
    # warning where display sync cannot be taken, hangs on how fast a simulated refresh
    # measures on a busy machine: the RealtimeRefresh unit tests drive it with a fake display.)
    start_display
    (cd "$work" && SDL_AUDIODRIVER=none-such timeout 30 "$bin" --seconds 2) \
      2>"$work/stderr" || fail "did not run to its end without a sound device"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "expected one warning line"
    grep -q 'no sound device' "$work/stderr" || fail "no warning about the sound device"
    ;;

  no_display)
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --seconds 1 2>"$work/stderr" && fail "ran"
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$bin" --seconds 1 2>/dev/null || rc=$?
    [ "$rc" -eq 2 ] || fail "exit code $rc, expected 2"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "more than one line"
    grep -q -- '--headless' "$work/stderr" && grep -q -- '--frames' "$work/stderr" ||
      fail "does not say how to render without a display"
    ;;

  pause)
    # Paused, the picture and the emulated clock stand still; the host keys reach nothing: the
    # trace is the headless one with the Ctrl+C that ended it.
    start_display
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 180
    xdotool windowfocus --sync "$wid" key Pause
    paused=$(wait_event 0 '$2 == "paused"')
    xdotool key F12
    # The on-screen display is gone, and a second of the pause more.
    gone=$(wait_event "$paused" '$2 == "osd" && NF == 2')
    "$probe" shot "$wid" "$work/a.png" >/dev/null
    wait_event "$gone" '$2 == "still"' >/dev/null
    "$probe" shot "$wid" "$work/b.png" >/dev/null
    xdotool key F12
    cmp -s "$work/a.png" "$work/b.png" || fail "the picture changed while paused"
    xdotool key alt+p
    playing=$(wait_event "$paused" '$2 == "playing"')
    wait_frame $(($(awk -v n="$playing" 'NR == n { print $3 }' "$events") + 60))
    xdotool key F12 ctrl+c
    expect_exit 10 0
    mapfile -t shots < <(frame_numbers)
    [ ${#shots[@]} -eq 3 ] || fail "expected three screenshots, got ${shots[*]}"
    [ "${shots[0]}" = "${shots[1]}" ] || fail "the clock ran while paused: ${shots[*]}"
    [ "${shots[2]}" -gt "${shots[0]}" ] || fail "the clock did not run on: ${shots[*]}"
    [ "$(grep -c '"event":"key"' "$work/trace.jsonl")" -eq 1 ] || fail "a host key reached the show"
    arrived=$(field "$(grep '"event":"key"' "$work/trace.jsonl")" arrived)
    "$bin" --headless --keys "$(seconds_of "$arrived"):ctrl+c" --trace "$work/headless.jsonl" \
      --frames "$work/ref"
    cmp "$work/trace.jsonl" "$work/headless.jsonl" || fail "the traces differ"
    expect_screenshots_match
    ;;

  seek | seek_keys)
    # The picture after a seek is the headless frame there, with the keys typed before it.
    start_display
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    if [ "$case" = seek_keys ]; then
      xdotool windowfocus --sync "$wid" key space
      wait_frame 180
    fi
    xdotool windowfocus --sync "$wid" key alt+Right
    wait_event 0 '$2 == "seeked"' >/dev/null
    xdotool key Pause F12 alt+shift+Right F12 alt+Left F12 alt+comma F12
    wait_stderr 'screenshot saved as' 4
    before=$(events_so_far)
    xdotool key alt+p
    wait_event "$before" '$2 == "playing"' >/dev/null
    xdotool key ctrl+c
    expect_exit 10 0
    mapfile -t shots < <(frame_numbers)
    [ ${#shots[@]} -eq 4 ] || fail "expected four screenshots, got ${shots[*]}"
    [ $((shots[1] - shots[0])) -eq 3596 ] || fail "a minute on went from ${shots[0]} to ${shots[1]}"
    [ $((shots[1] - shots[2])) -eq 599 ] || fail "10 s back went from ${shots[1]} to ${shots[2]}"
    [ $((shots[2] - shots[3])) -eq 1 ] || fail "a frame back went from ${shots[2]} to ${shots[3]}"
    [ "$(grep -c '"event":"seek"' "$work/trace.jsonl")" -eq 4 ] || fail "not four seek events"
    keys=$(grep '"event":"key"' "$work/trace.jsonl" | while read -r line; do
      echo "$(seconds_of "$(field "$line" arrived)"):$(sed -n 's/.*"key":"\([^"]*\)".*/\1/p' <<<"$line")"
    done | { grep -v ':ctrl+c$' || true; } | sort -u -t: -k1,1n | paste -sd,)
    [ "$case" = seek ] || grep -q ':space' <<<"$keys" || fail "the typed space is not in the trace"
    "$bin" --headless ${keys:+--keys "$keys"} --frames "$work/ref" --seconds 100
    expect_screenshots_match
    ;;

  scene)
    # The next scene lands on the frame where the trace's next scene starts; the previous one,
    # from a scene's start, on the scene before.
    start_display
    start_show --trace trace.jsonl
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key Pause
    wait_event 0 '$2 == "paused"' >/dev/null
    xdotool key alt+Next F12 alt+Next F12 alt+Prior F12 ctrl+c
    expect_exit 10 0
    "$bin" --headless --seconds 100 --trace "$work/headless.jsonl" --frames "$work/ref"
    mapfile -t scenes < <(grep '"event":"scene"' "$work/headless.jsonl" | sed 's/.*"cycle":\([0-9]*\).*/\1/')
    first_seek=$(grep '"event":"seek"' "$work/trace.jsonl" | head -1)
    from=$(field "$first_seek" from_cycle)
    for i in "${!scenes[@]}"; do [ "${scenes[$i]}" -gt "$from" ] && break; done
    mapfile -t shots < <(frame_numbers)
    frame_at() { echo $((($1 + 19911) / 19912)); }
    [ "${shots[0]}" -eq "$(frame_at "${scenes[$i]}")" ] ||
      fail "next scene landed on frame ${shots[0]}, the scene starts at cycle ${scenes[$i]}"
    [ "${shots[1]}" -eq "$(frame_at "${scenes[$((i + 1))]}")" ] || fail "the second next scene"
    [ "${shots[2]}" -eq "$(frame_at "${scenes[$i]}")" ] || fail "previous scene: ${shots[2]}"
    [ "$(field "$first_seek" cycle)" -eq "${scenes[$i]}" ] || fail "the seek event's cycle"
    grep -A1 '"event":"seek"' "$work/trace.jsonl" | sed -n 2p | grep -q '"event":"scene"' ||
      fail "the trace does not go on with the scene's start"
    expect_screenshots_match
    ;;

  osd)
    # The on-screen display is in the window, never in a screenshot.
    start_display
    start_show
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key Pause
    paused=$(wait_event 0 '$2 == "paused"')
    "$probe" shot "$wid" "$work/with.png" >/dev/null
    xdotool key F12
    gone=$(wait_event "$paused" '$2 == "osd" && NF == 2')
    "$probe" shot "$wid" "$work/without.png" >/dev/null
    # It went when its own time ran out, not before.
    awk -v g="$gone" '$2 == "osd" && NF > 2 { until = $3 } NR == g { exit !($1 >= until) }' \
      "$events" || fail "the on-screen display went early: $(grep ' osd' "$events" | paste -sd'|')"
    xdotool key ctrl+c
    expect_exit 10 0
    cmp -s "$work/with.png" "$work/without.png" && fail "no on-screen display on pause"
    "$bin" --headless --seconds 10 --frames "$work/ref"
    expect_screenshots_match
    ;;

  f11_no_wm)
    # With no window manager, F11 fills the screen with the whole picture at once, and the next
    # F11 gives back the window's size and place, the picture whole again.
    start_display
    start_show
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    read -r x y < <(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^[XY]=//p' | paste -sd' ')
    xdotool windowfocus --sync "$wid" key Pause
    paused=$(wait_event 0 '$2 == "paused"')
    gone=$(wait_event "$paused" '$2 == "osd" && NF == 2')
    xdotool key F11
    # The window takes the screen's size; an F12 after it is taken once what came before it was
    # presented.
    wait_event "$gone" '$2 == "resized" && $3 == 1280 && $4 == 960' >/dev/null
    xdotool key F12
    wait_stderr 'screenshot saved as' 1
    "$probe" shot "$wid" "$work/full.png" >"$work/full.txt"
    read -r fx fy < <(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^[XY]=//p' | paste -sd' ')
    before=$(events_so_far)
    xdotool key F11
    wait_event "$before" '$2 == "resized" && $3 == 960 && $4 == 720' >/dev/null
    xdotool key F12
    wait_stderr 'screenshot saved as' 2
    "$probe" shot "$wid" "$work/back.png" >"$work/back.txt"
    read -r bx by < <(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^[XY]=//p' | paste -sd' ')
    xdotool key ctrl+c
    expect_exit 10 0
    read -r _ w h < <(grep '^size' "$work/full.txt")
    [ "$w" -eq 1280 ] && [ "$h" -eq 960 ] || fail "fullscreen is ${w}x${h}"
    [ "$fx" -eq 0 ] && [ "$fy" -eq 0 ] || fail "fullscreen is at $fx,$fy, not at the screen's origin"
    read -r _ w h < <(grep '^size' "$work/back.txt")
    [ "$w" -eq 960 ] && [ "$h" -eq 720 ] || fail "after the second F11 the window is ${w}x${h}"
    [ "$bx" -eq "$x" ] && [ "$by" -eq "$y" ] || fail "the window came back at $bx,$by, not $x,$y"
    "$bin" --headless --seconds 10 --frames "$work/ref"
    mapfile -t shots < <(frame_numbers)
    ref="$work/ref/$(printf %06d "${shots[0]}").png"
    python3 "$picture_check" "$work/full.png" "$ref" || fail "the fullscreen picture is not the frame"
    python3 "$picture_check" "$work/back.png" "$ref" || fail "the windowed picture is not the frame"
    ;;

  fullscreen_no_wm)
    # --fullscreen with no window manager: the first picture already fills the screen.
    start_display
    start_show --fullscreen
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key Pause
    paused=$(wait_event 0 '$2 == "paused"')
    wait_event "$paused" '$2 == "osd" && NF == 2' >/dev/null
    xdotool key F12
    wait_stderr 'screenshot saved as' 1
    "$probe" shot "$wid" "$work/full.png" >"$work/full.txt"
    xdotool key ctrl+c
    expect_exit 10 0
    read -r _ w h < <(grep '^size' "$work/full.txt")
    [ "$w" -eq 1280 ] && [ "$h" -eq 960 ] || fail "--fullscreen gives ${w}x${h}"
    "$bin" --headless --seconds 10 --frames "$work/ref"
    mapfile -t shots < <(frame_numbers)
    python3 "$picture_check" "$work/full.png" "$work/ref/$(printf %06d "${shots[0]}").png" ||
      fail "the fullscreen picture is not the frame"
    ;;

  icon)
    start_display
    start_show --seconds 5
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    "$probe" icon "$wid" | grep -q '^icon 64 64$' || fail "no 64x64 _NET_WM_ICON"
    kill -TERM "$show_pid"
    expect_exit 10 0
    ;;

  start)
    # --start in the window: the run begins there, as headless.
    start_display
    start_show --start 30 --seconds 33 --trace trace.jsonl
    expect_exit 20 0
    "$bin" --headless --start 30 --seconds 33 --trace "$work/headless.jsonl"
    cmp "$work/trace.jsonl" "$work/headless.jsonl" || fail "the traces differ"
    [ "$(field "$(head -1 "$work/trace.jsonl")" cycle)" -ge $((30 * 1193182)) ] ||
      fail "the trace starts before 30 s"
    ;;

  outputs)
    # Seeking in a window run with outputs: whole files, a seek event with both cycles, and
    # after the last seek the timeline of a full run.
    start_display
    start_show --trace trace.jsonl --wav sound.wav
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window"
    wait_frame 120
    xdotool windowfocus --sync "$wid" key alt+Right
    seeked=$(wait_event 0 '$2 == "seeked"')
    wait_event "$seeked" '$2 == "frame"' >/dev/null
    xdotool key alt+Left
    seeked=$(wait_event "$seeked" '$2 == "seeked"')
    # A second of play from the landing: more sound than the check below compares.
    landing=$(awk -v n="$seeked" 'NR == n { print $3 }' "$events")
    wait_event "$seeked" "\$2 == \"frame\" && \$3 >= $((landing + 60))" >/dev/null
    xdotool key ctrl+c
    expect_exit 10 0
    # The keys as typed, the Ctrl that went down before the C among them (it ends a pause of the
    # show's, where the trace has no key event).
    keys=$(awk '$2 == "typed" && NF == 4 { print $3, $4 }' "$events" | while read -r cycle name; do
      echo "$(seconds_of "$cycle"):$name"
    done | paste -sd,)
    grep -q ':ctrl+c$' <<<"$keys" || fail "no ctrl+c typed: $keys"
    "$bin" --headless --keys "$keys" --trace "$work/headless.jsonl" --wav "$work/headless.wav"
    python3 - "$work" <<'PY' || fail "the outputs do not hold the timeline as played"
import json, struct, sys
work = sys.argv[1]
def pcm(path):
    """The data chunk's bytes of a RIFF WAV, whatever chunks come before it (a window run's WAV
    may grow past 4 GiB, so it keeps room for RF64's sizes as a JUNK chunk)."""
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise SystemExit(f"no data chunk in {path}")
events = [json.loads(line) for line in open(f"{work}/trace.jsonl")]
seeks = [i for i, e in enumerate(events) if e["event"] == "seek"]
assert len(seeks) == 2, "two seeks"
for i in seeks:
    assert "from_cycle" in events[i], "from_cycle"
last = events[seeks[-1]]["cycle"]
full = [json.loads(line) for line in open(f"{work}/headless.jsonl")]
assert events[seeks[-1] + 1:] == [e for e in full if e["cycle"] >= last], "after the last seek"
played = pcm(f"{work}/sound.wav")
whole = pcm(f"{work}/headless.wav")
tail = 2 * 24000
assert len(played) > tail and played[-tail:] == whole[-tail:], "the sound after the last seek"
PY
    ;;

  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
