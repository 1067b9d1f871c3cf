#!/usr/bin/env bash
# The realtime host in a real window on a virtual X display (Xvfb), with SDL's dummy sound:
#   realtime_test.sh CASE BINARY PROBE
# CASE: window, ctrl_c, close, sigint, sigterm, trace, keys, screenshot, warnings, no_display.
# Wall time only bounds the waits; every check is on the program's own output.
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
# a script ignores it otherwise).
start_show() {
  (cd "$work" && exec setsid "$bin" "$@") 2>"$work/stderr" &
  show_pid=$!
}

window_id() {
  timeout 20 xdotool search --sync --name '^ZU KLOMB VRANT$' | head -1
}

# Waits for the show to end (at most $1 seconds) and checks its exit code.
expect_exit() {
  local limit=$1 expected=$2
  for _ in $(seq $((limit * 10))); do
    kill -0 "$show_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$show_pid" 2>/dev/null && fail "still running after ${limit}s"
  local rc=0
  wait "$show_pid" || rc=$?
  show_pid=
  [ "$rc" -eq "$expected" ] || fail "exit code $rc, expected $expected"
}

field() { # field JSONLINE NAME: an integer field of a trace line
  sed -n "s/.*\"$2\":\([0-9]*\).*/\1/p" <<<"$1"
}

# The run ended through the show's exit: nothing printed, the trace's last event is exit.
expect_clean_end() {
  [ -s "$work/stderr" ] && fail "printed something"
  tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
}

export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER

case $case in
  window)
    start_display
    start_show --seconds 12
    wid=$(window_id)
    [ -n "$wid" ] || fail "no window titled ZU KLOMB VRANT"
    [ "$(xdotool getwindowname "$wid")" = "ZU KLOMB VRANT" ] || fail "wrong title"
    sleep 3
    read -r _ w h < <("$probe" shot "$wid" | grep '^size')
    # The default size: the largest 4:3 within three quarters of the 1280x960 desktop.
    [ "$w" -eq 960 ] && [ "$h" -eq 720 ] || fail "window is ${w}x${h}, expected 960x720"
    white=$("$probe" shot "$wid" | awk '/^white/ {print $2}')
    [ "$white" -gt 2000 ] || fail "only $white white pixels: no crowd of white figures"
    # A wide window shows the 4:3 picture in the middle, black on either side.
    xdotool windowsize "$wid" 1000 600
    sleep 1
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
    sleep 3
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
    sleep 2
    "$probe" close "$wid"
    expect_exit 10 0
    expect_clean_end
    ;;

  sigint | sigterm)
    start_display
    start_show --trace trace.jsonl
    [ -n "$(window_id)" ] || fail "no window"
    sleep 2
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
    sleep 2
    xdotool windowfocus --sync "$wid" key F12
    sleep 0.5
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
    # No sound device, and display sync asked for where vsync is only simulated (about 63 Hz
    # under Xvfb): one line each, and the show runs, paced by the wall clock.
    start_display
    (cd "$work" && SDL_AUDIODRIVER=none-such timeout 30 "$bin" --seconds 2 --sync display) \
      2>"$work/stderr" || fail "did not run to its end without a sound device"
    [ "$(wc -l <"$work/stderr")" -eq 2 ] || fail "expected two warning lines"
    grep -q 'no sound device' "$work/stderr" || fail "no warning about the sound device"
    grep -q -- '--sync exact' "$work/stderr" || fail "no warning about display sync"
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

  *)
    fail "unknown case"
    ;;
esac
echo "ok ($case)"
