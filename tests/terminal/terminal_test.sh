#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal host in a detached tmux session of a fixed size (80x25), with SDL's dummy sound:
#   terminal_test.sh CASE BINARY
# CASE: picture, keys, ctrl_c, sigint, sigterm, sighup, failure, fallback, no_terminal, pause,
# seek, speed, meta, suspend, small, screenshot, slow_link.
# Every wait is for what the program reports (its player's events, the pane, its exit), with a
# minute's deadline; wall time only bounds the waits, and every check is on the pane's cells,
# the trace, the player's events, the exit code and the pane's terminal modes afterwards.
set -euo pipefail
export LC_ALL=C.UTF-8

case=$1
bin=$(realpath "$2")
work=$(mktemp -d)
socket=$work/tmux.sock
cols=80
rows=25

cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr" >&2
  [ -s "$work/pane" ] && sed 's/^/  pane: /' "$work/pane" >&2
  exit 1
}

# The show in the pane, between two snapshots of the pane's terminal modes; the pane stays open.
# Its stderr goes to $work/stderr, or with pane_stderr=yes to the pane. With job_control=yes the
# pane's shell runs it as a job of its own, as an interactive shell does: stopped, the shell
# notes the terminal's modes in stopped.stty and puts it in the foreground again once the file
# fg appears.
start_pane() {
  local to_stderr=' 2>stderr'
  [ "${pane_stderr:-}" = yes ] && to_stderr=
  {
    echo 'cd "$1"; shift'
    [ "${job_control:-}" = yes ] && echo 'set -m'
    echo 'stty -a >before.stty'
    echo 'env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ZKV_PLAYER_EVENTS=events "$@"'"$to_stderr"
    echo 'rc=$?'
    echo 'while [ "$rc" -ge 128 ] && jobs %% >/dev/null 2>&1; do'
    echo '  stty -a >stopped.stty; while [ ! -e fg ]; do sleep 0.05; done; fg >/dev/null; rc=$?'
    echo 'done'
    echo 'echo $rc >rc'
    echo 'stty -a >after.stty'
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  tmux -S "$socket" new-session -d -x $cols -y $rows bash "$work/pane.sh" "$work" "$bin" "$@"
}

events=$work/events
show_alive() { [ ! -s "$work/after.stty" ]; }
show_exit_code() { cat "$work/rc"; }
source "$(dirname "${BASH_SOURCE[0]}")/../lib/show_waits.sh"


# Captures the pane until it holds a line matching $1 (the terminal may show a write a little
# after the program made it); fails after the deadline.
wait_pane() {
  for _ in $(seq $((deadline_s * 10))); do
    capture
    grep -q -- "$1" "$work/pane" && return 0
    sleep 0.1
  done
  fail "the pane never showed '$1'"
}

# The program's process: the pane's shell runs it in the foreground.
show_pid() {
  local shell
  shell=$(tmux -S "$socket" display -p '#{pane_pid}')
  for _ in $(seq $((deadline_s * 10))); do
    pgrep -P "$shell" -x zuklombvrant && return 0
    sleep 0.1
  done
  fail "the show did not start"
}

capture() { tmux -S "$socket" capture-pane -p >"$work/pane"; }

# The terminal as it was: the same modes (echo, line mode...), the normal screen, the cursor.
expect_restored() {
  diff "$work/before.stty" "$work/after.stty" >&2 || fail "terminal modes not restored"
  read -r alternate cursor < <(tmux -S "$socket" display -p '#{alternate_on} #{cursor_flag}')
  [ "$alternate" = 0 ] || fail "still on the alternate screen"
  [ "$cursor" = 1 ] || fail "the cursor is still hidden"
}

# Ctrl+C typed ends the show cleanly, within 5 s.
ctrl_c_ends_it() {
  tmux -S "$socket" send-keys C-c
  expect_exit 5 0
  expect_clean_end
}

expect_clean_end() {
  [ -s "$work/stderr" ] && fail "printed something"
  tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
}

# Non-blank cells of the captured pane in columns $1..$2 (from 0), all rows; characters, not
# bytes, counted in a UTF-8 locale.
filled() {
  local from=$1 to=$2 count=0 line cells
  while IFS= read -r line; do
    cells=${line:from:to-from+1}
    cells=${cells// /}
    count=$((count + ${#cells}))
  done <"$work/pane"
  echo "$count"
}

# The picture's columns in an 80x25 pane of cells twice as high as wide: 67 wide at column 6.
pic_left=6
pic_right=72

case $case in
  picture)
    start_pane --terminal --seconds 30 --trace trace.jsonl
    # The first wave of the crowd (up from 3 s): figures across both halves of the picture, none
    # beside it.
    # Looked for until the show has presented 11 s of frames (659), one look after that.
    crowd=
    for _ in $(seq $((deadline_s * 10))); do
      shown=$(latest_frame)
      capture
      if [ "$(filled $pic_left 38)" -ge 150 ] && [ "$(filled 40 $pic_right)" -ge 150 ]; then
        crowd=yes
        break
      fi
      [ "$shown" -ge 659 ] && break
      sleep 0.1
    done
    [ -n "$crowd" ] || fail "no crowd in both halves of the picture"
    [ "$(filled 0 $((pic_left - 1)))" -eq 0 ] || fail "cells left of the picture"
    [ "$(filled $((pic_right + 1)) $((cols - 1)))" -eq 0 ] || fail "cells right of the picture"
    # After the grow scene's bands (from 12 s), before the title's text (18 s): the grown figure
    # in the middle, the crowd wiped from both sides.
    # Until 18.5 s of frames (1108).
    grown=
    for _ in $(seq $((deadline_s * 10))); do
      shown=$(latest_frame)
      capture
      if [ "$(filled $pic_left 22)" -eq 0 ] && [ "$(filled 56 $pic_right)" -eq 0 ] &&
        [ "$(filled 30 48)" -ge 20 ]; then
        grown=yes
        break
      fi
      [ "$shown" -ge 1108 ] && break
      sleep 0.1
    done
    [ -n "$grown" ] || fail "the cleared screen with the grown figure never showed"
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_restored
    ;;

  keys)
    start_pane --terminal --seconds 7 --trace trace.jsonl
    # Keys all through the crowd's first pause (3.0 to 4.0 s): one of them ends it. One every
    # ten frames presented, from 2.5 s (frame 150) to 5 s (300).
    wait_frame 150
    while [ "$(latest_frame)" -lt 300 ] && [ ! -s "$work/after.stty" ]; do
      tmux -S "$socket" send-keys x
      wait_frame $(($(latest_frame) + 10))
    done
    expect_exit 10 0
    expect_clean_end
    grep -q '"event":"pause".*"ended_by":"key"' "$work/trace.jsonl" || fail "no pause ended by a key"
    grep -q '"event":"key".*"key":"x"' "$work/trace.jsonl" || fail "the show read no x"
    expect_restored
    ;;

  pause)
    # Alt+P (Esc p: a terminal may have no Pause key) stops the emulated clock: the pane stands
    # still with the on-screen line over the picture, and the Ctrl+C typed 3 s later arrives at
    # the cycle the pause began at, not 3 s on.
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    wait_frame 120
    tmux -S "$socket" send-keys M-p
    paused=$(wait_event 0 '$2 == "paused"')
    paused_frame=$(awk -v n="$paused" 'NR == n { print $3 }' "$events")
    wait_pane 'paused · crowd · 0:0'
    cp "$work/pane" "$work/pane.first"
    # A second of the pause later, the pane is as it was (but for the line's row, should the
    # line have gone in a loaded machine's meantime).
    wait_event "$paused" '$2 == "still"' >/dev/null
    capture
    if grep -q 'paused' "$work/pane"; then
      cmp -s "$work/pane.first" "$work/pane" || fail "the pane changed while paused"
    else
      diff <(grep -v 'paused' "$work/pane.first") <(sed "$(grep -n 'paused' "$work/pane.first" |
        cut -d: -f1 | sed 's/$/d/' | paste -sd';')" "$work/pane") >/dev/null ||
        fail "the pane changed while paused"
    fi
    # Then the line goes when its time is up, not before, the picture under it back in its place.
    gone=$(wait_event "$paused" '$2 == "osd" && NF == 2')
    awk -v g="$gone" '$2 == "osd" && NF > 2 { until = $3 } NR == g { exit !($1 >= until) }' \
      "$events" || fail "the line went early: $(grep ' osd' "$events" | paste -sd'|')"
    for _ in $(seq $((deadline_s * 10))); do
      capture
      grep -q 'paused' "$work/pane" || break
      sleep 0.1
    done
    grep -q 'paused' "$work/pane" && fail "the line is still on show after it went"
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_clean_end
    grep -q '"key":"p"\|"key":"alt"' "$work/trace.jsonl" && fail "the show read the host key"
    arrived=$(grep '"event":"key".*"key":"ctrl+c"' "$work/trace.jsonl" |
      sed 's/.*"arrived":\([0-9]*\).*/\1/')
    [ -n "$arrived" ] || fail "the show read no ctrl+c"
    # Emulated time stood at the frame the pause began at: the key goes down within it.
    [ "$arrived" -gt $((paused_frame * 19912)) ] && [ "$arrived" -le $(((paused_frame + 1) * 19912)) ] ||
      fail "the clock ran on while paused: ctrl+c at cycle $arrived, paused at frame $paused_frame"
    expect_restored
    ;;

  seek)
    # Alt+Right (the xterm sequence with its modifier) seeks 10 s on: a seek event, landing on
    # the first frame at or after the target, and the on-screen line with the new time; then
    # Alt+PageDown, the next scene (the grow after the crowd), and its name on the line.
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    wait_frame 60
    tmux -S "$socket" send-keys M-Right
    seeked=$(wait_event 0 '$2 == "seeked"')
    wait_pane '· 0:1[0-9]\.[0-9]'
    tmux -S "$socket" send-keys M-PageDown
    wait_event "$seeked" '$2 == "seeked"' >/dev/null
    wait_pane 'grow · 0:1'
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_clean_end
    seeks=$(grep -c '"event":"seek"' "$work/trace.jsonl" || true)
    [ "$seeks" -eq 2 ] || fail "$seeks seek events, expected 2"
    first=$(grep -m1 '"event":"seek"' "$work/trace.jsonl")
    cycle=$(sed 's/.*"cycle":\([0-9]*\).*/\1/' <<<"$first")
    from=$(sed 's/.*"from_cycle":\([0-9]*\).*/\1/' <<<"$first")
    # 10 s on, to the first frame at or after it: less than one frame (19912 cycles) beyond.
    gap=$((cycle - from))
    [ "$gap" -ge 11931820 ] && [ "$gap" -lt $((11931820 + 19912)) ] ||
      fail "the seek moved $gap cycles, expected 10 s (11931820) up to a frame more"
    grep -q '"event":"scene".*"name":"grow"' "$work/trace.jsonl" || fail "no grow scene"
    expect_restored
    ;;

  speed)
    # Alt+] twice: 4x, its line on show; a --seconds 12 run then ends in well under 12 s.
    start_pane --terminal --seconds 12 --trace trace.jsonl
    show_pid >/dev/null
    tmux -S "$socket" send-keys M-]
    tmux -S "$socket" send-keys M-]
    wait_pane '4x · '
    expect_exit 8 0
    expect_clean_end
    # From the line saying 4x on, every fourth frame is shown (or skipped, should a loaded tmux
    # be slow to take it), in well under its time by the program's own clock: the run ends in
    # well under its 12 s.
    awk '$2 == "osd" && $4 == "4x" { on = 1; next }
      on && ($2 == "frame" || $2 == "dropped") {
        if (n++ && $3 - f != 4) bad = 1; if (n == 1) { t0 = $1; f0 = $3 }
        f = $3; t1 = $1 }
      END { exit !(n > 10 && !bad && t1 - t0 < (f - f0) * 1000 / 59.92 / 2) }' "$events" ||
      fail "not every fourth frame at 4x: $(awk '$2 == "frame"' "$events" | tail -5 | paste -sd'|')"
    expect_restored
    ;;

  meta)
    # A stock xterm's Alt: 8-bit meta, Alt+P as U+00F0 in UTF-8, pauses and resumes; Alt+] then
    # Alt+[ (ESC [ with nothing after it) goes to 2x and back to 1x.
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    wait_frame 60
    tmux -S "$socket" send-keys -H c3 b0
    paused=$(wait_event 0 '$2 == "paused"')
    tmux -S "$socket" send-keys -H c3 b0
    playing=$(wait_event "$paused" '$2 == "playing"')
    tmux -S "$socket" send-keys M-]
    faster=$(wait_event "$playing" '$2 == "osd" && $4 == "2x"')
    tmux -S "$socket" send-keys M-[
    wait_event "$faster" '$2 == "osd" && $4 == "1x"' >/dev/null
    ctrl_c_ends_it
    grep -q '"key":"\(p\|alt\|ext:[0-9]*\)"' "$work/trace.jsonl" && fail "the show read a player key"
    expect_restored
    ;;

  suspend)
    # Ctrl+Z stops the player with the terminal given back (the normal screen, the cursor, the
    # shell's modes); in the foreground again, it takes the terminal again and draws the whole
    # picture.
    job_control=yes start_pane --terminal --trace trace.jsonl
    pid=$(show_pid)
    wait_frame 240
    tmux -S "$socket" send-keys C-z
    for _ in $(seq $((deadline_s * 10))); do
      [ -s "$work/stopped.stty" ] && break
      sleep 0.1
    done
    [ -s "$work/stopped.stty" ] || fail "Ctrl+Z did not stop the player"
    [[ $(ps -o stat= -p "$pid") == T* ]] || fail "the player is not stopped"
    read -r alternate cursor < <(tmux -S "$socket" display -p '#{alternate_on} #{cursor_flag}')
    [ "$alternate" = 0 ] || fail "stopped on the alternate screen"
    [ "$cursor" = 1 ] || fail "stopped with the cursor hidden"
    diff "$work/before.stty" "$work/stopped.stty" >&2 || fail "stopped in the player's modes"
    before=$(events_so_far)
    touch "$work/fg"
    redrawn=$(wait_event "$before" '$2 == "redrawn"')
    wait_event "$redrawn" '$2 == "frame"' >/dev/null
    read -r alternate cursor < <(tmux -S "$socket" display -p '#{alternate_on} #{cursor_flag}')
    [ "$alternate" = 1 ] && [ "$cursor" = 0 ] || fail "the picture's screen not taken again"
    for _ in $(seq $((deadline_s * 10))); do
      capture
      [ "$(filled $pic_left $pic_right)" -ge 100 ] && break
      sleep 0.1
    done
    [ "$(filled $pic_left $pic_right)" -ge 100 ] || fail "the picture was not drawn again"
    ctrl_c_ends_it
    grep -q '"key":"code:26"' "$work/trace.jsonl" && fail "Ctrl+Z was typed into the show"
    expect_restored
    ;;

  small)
    # In a 20x5 pane the line keeps the time, where there is room for nothing else.
    cols=20
    rows=5
    start_pane --terminal
    show_pid >/dev/null
    wait_frame 60
    tmux -S "$socket" send-keys M-p
    wait_event 0 '$2 == "paused"' >/dev/null
    wait_pane '0:0[0-9]\.[0-9]'
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_restored
    ;;

  screenshot)
    # F12 names its file on the picture; at the end the terminal is told where the run stopped,
    # so that --start goes on from there.
    pane_stderr=yes start_pane --terminal
    show_pid >/dev/null
    wait_frame 60
    tmux -S "$socket" send-keys F12
    wait_pane 'saved zuklombvrant-0[0-9]*\.png'
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    ls "$work"/zuklombvrant-0*.png >/dev/null || fail "no screenshot"
    wait_pane 'screenshot saved as'
    wait_pane 'stopped at 0:0[0-9]\.[0-9] (--start [0-9]*\.[0-9] goes on from there)'
    expect_restored
    ;;

  slow_link)
    # Through a 20 KB/s link the player keeps the show's time: frames the terminal cannot take
    # are skipped, and it says so; no frame presented falls half a second behind the clock.
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color SDL_AUDIODRIVER=dummy \
      ZKV_PLAYER_EVENTS=events script -q -e -c \
      "stty cols 120 rows 40; exec '$bin' --terminal --start 60 --seconds 72 2>stderr" /dev/null \
      </dev/null | pv -q -L 20k >/dev/null)
    grep -q ' dropped ' "$events" || fail "no frame was skipped"
    grep -q ' osd .*skipping frames' "$events" || fail "the line never said frames are skipped"
    awk '$2 == "frame" { if (!n++) { t0 = $1; f0 = $3 }
        late = ($1 - t0) - ($3 - f0) * 1000 / 59.92; if (late > worst) worst = late }
      END { printf "%d frames presented, the latest %.0f ms behind\n", n, worst; exit !(n > 20 && worst < 500) }' \
      "$events" >&2 || fail "frames fell behind the clock"
    ;;

  ctrl_c)
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    wait_frame 120
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_clean_end
    grep -q '"event":"key".*"key":"ctrl+c"' "$work/trace.jsonl" || fail "the show read no ctrl+c"
    expect_restored
    ;;

  sigint | sigterm | sighup)
    start_pane --terminal --trace trace.jsonl
    pid=$(show_pid)
    wait_frame 120
    kill -"${case#sig}" "$pid"
    expect_exit 5 0
    expect_clean_end
    expect_restored
    ;;

  failure)
    # The frames' folder goes away under the running show: a failure while running.
    mkdir "$work/frames"
    start_pane --terminal --frames frames --frame-step 20
    show_pid >/dev/null
    wait_frame 120
    rm -rf "$work/frames"
    expect_exit 5 1
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line on stderr"
    expect_restored
    ;;

  fallback)
    # No display, a terminal on standard output: the terminal serves, and says so once.
    start_pane --seconds 3
    expect_exit 10 0
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line on stderr"
    grep -q 'playing in the terminal' "$work/stderr" || fail "does not say it plays in the terminal"
    expect_restored
    ;;

  no_terminal)
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "$bin" --seconds 1 \
      </dev/null >/dev/null 2>"$work/stderr" || rc=$?
    [ "$rc" -eq 2 ] || fail "no display nor terminal: exit code $rc, expected 2"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line on stderr"
    grep -q -- '--terminal' "$work/stderr" && grep -q -- '--headless' "$work/stderr" ||
      fail "does not name both choices"
    rc=0
    SDL_AUDIODRIVER=dummy "$bin" --terminal --seconds 1 </dev/null >/dev/null 2>"$work/stderr" ||
      rc=$?
    [ "$rc" -eq 2 ] || fail "--terminal without a terminal: exit code $rc, expected 2"
    grep -q 'terminal on standard output' "$work/stderr" || fail "does not say what it lacks"
    ;;

  *)
    fail "unknown case"
    ;;
esac
