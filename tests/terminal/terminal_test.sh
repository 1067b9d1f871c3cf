#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal host in a detached tmux session of a fixed size (80x25), with SDL's dummy sound:
#   terminal_test.sh CASE BINARY
# CASE: picture, keys, ctrl_c, sigint, sigterm, sighup, failure, fallback, no_terminal, pause,
# seek, speed.
# Wall time only bounds the waits; every check is on the pane's cells, the trace, the exit code
# and the pane's terminal modes afterwards.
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
start_pane() {
  {
    echo 'cd "$1"; shift'
    echo 'stty -a >before.stty'
    echo 'env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy "$@" 2>stderr'
    echo 'echo $? >rc'
    echo 'stty -a >after.stty'
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  tmux -S "$socket" new-session -d -x $cols -y $rows bash "$work/pane.sh" "$work" "$bin" "$@"
  started=$(date +%s.%N)
}

since_start() { awk -v t0="$started" -v t1="$(date +%s.%N)" 'BEGIN { print t1 - t0 }'; }

# The program's process: the pane's shell runs it in the foreground.
show_pid() {
  local shell
  shell=$(tmux -S "$socket" display -p '#{pane_pid}')
  for _ in $(seq 50); do
    pgrep -P "$shell" -x zuklombvrant && return 0
    sleep 0.1
  done
  fail "the show did not start"
}

capture() { tmux -S "$socket" capture-pane -p >"$work/pane"; }

# Waits for the show to end (at most $1 seconds) and checks its exit code.
expect_exit() {
  local limit=$1 expected=$2
  for _ in $(seq $((limit * 10))); do
    [ -s "$work/after.stty" ] && break
    sleep 0.1
  done
  [ -s "$work/after.stty" ] || fail "still running after ${limit}s"
  local rc
  rc=$(cat "$work/rc")
  [ "$rc" -eq "$expected" ] || fail "exit code $rc, expected $expected"
}

# The terminal as it was: the same modes (echo, line mode...), the normal screen, the cursor.
expect_restored() {
  diff "$work/before.stty" "$work/after.stty" >&2 || fail "terminal modes not restored"
  read -r alternate cursor < <(tmux -S "$socket" display -p '#{alternate_on} #{cursor_flag}')
  [ "$alternate" = 0 ] || fail "still on the alternate screen"
  [ "$cursor" = 1 ] || fail "the cursor is still hidden"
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
    crowd=
    while awk -v t="$(since_start)" 'BEGIN { exit !(t < 11) }'; do
      capture
      if [ "$(filled $pic_left 38)" -ge 150 ] && [ "$(filled 40 $pic_right)" -ge 150 ]; then
        crowd=yes
        break
      fi
      sleep 0.25
    done
    [ -n "$crowd" ] || fail "no crowd in both halves of the picture"
    [ "$(filled 0 $((pic_left - 1)))" -eq 0 ] || fail "cells left of the picture"
    [ "$(filled $((pic_right + 1)) $((cols - 1)))" -eq 0 ] || fail "cells right of the picture"
    # After the grow scene's bands (from 12 s), before the title's text (18 s): the grown figure
    # in the middle, the crowd wiped from both sides.
    grown=
    while awk -v t="$(since_start)" 'BEGIN { exit !(t < 18.5) }'; do
      capture
      if [ "$(filled $pic_left 22)" -eq 0 ] && [ "$(filled 56 $pic_right)" -eq 0 ] &&
        [ "$(filled 30 48)" -ge 20 ]; then
        grown=yes
        break
      fi
      sleep 0.25
    done
    [ -n "$grown" ] || fail "the cleared screen with the grown figure never showed"
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_restored
    ;;

  keys)
    start_pane --terminal --seconds 7 --trace trace.jsonl
    # Keys all through the crowd's first pause (3.0 to 4.0 s): one of them ends it.
    while awk -v t="$(since_start)" 'BEGIN { exit !(t < 2.5) }'; do sleep 0.05; done
    while awk -v t="$(since_start)" 'BEGIN { exit !(t < 5) }'; do
      tmux -S "$socket" send-keys x
      sleep 0.15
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
    sleep 2
    paused_at=$(since_start)
    tmux -S "$socket" send-keys M-p
    # Both snapshots within the line's 2 s on show.
    sleep 0.4
    capture
    cp "$work/pane" "$work/pane.first"
    grep -q 'paused · crowd · 0:0' "$work/pane" || fail "no 'paused · crowd · 0:0...' line on show"
    sleep 1.2
    capture
    cmp -s "$work/pane.first" "$work/pane" || fail "the pane changed while paused"
    # Then the line goes, the picture under it back in its place.
    sleep 1.4
    capture
    grep -q 'paused' "$work/pane" && fail "the line is still on show after 2 s"
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_clean_end
    grep -q '"key":"p"\|"key":"alt"' "$work/trace.jsonl" && fail "the show read the host key"
    arrived=$(grep '"event":"key".*"key":"ctrl+c"' "$work/trace.jsonl" |
      sed 's/.*"arrived":\([0-9]*\).*/\1/')
    [ -n "$arrived" ] || fail "the show read no ctrl+c"
    # Emulated time ran at most the wall time before the pause (and the start's slack), never
    # the 3 s of the pause.
    awk -v c="$arrived" -v t="$paused_at" 'BEGIN { exit !(c / 1193182 < t + 0.5) }' ||
      fail "the clock ran on while paused: ctrl+c at cycle $arrived, paused at ${paused_at}s"
    expect_restored
    ;;

  seek)
    # Alt+Right (the xterm sequence with its modifier) seeks 10 s on: a seek event, landing on
    # the first frame at or after the target, and the on-screen line with the new time; then
    # Alt+PageDown, the next scene (the grow after the crowd), and its name on the line.
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    sleep 1
    tmux -S "$socket" send-keys M-Right
    sleep 0.5
    capture
    grep -q '· 0:1[0-9]\.[0-9]' "$work/pane" || fail "no line with the time after the seek"
    tmux -S "$socket" send-keys M-PageDown
    seen=
    for _ in $(seq 20); do
      capture
      if grep -q 'grow · 0:1' "$work/pane"; then
        seen=yes
        break
      fi
      sleep 0.1
    done
    [ -n "$seen" ] || fail "no 'grow · 0:1...' line after the next scene (the crowd's)"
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
    sleep 0.5
    capture
    grep -q '4x · ' "$work/pane" || fail "no '4x · ...' line on show"
    expect_exit 8 0
    expect_clean_end
    expect_restored
    ;;

  ctrl_c)
    start_pane --terminal --trace trace.jsonl
    show_pid >/dev/null
    sleep 2
    tmux -S "$socket" send-keys C-c
    expect_exit 5 0
    expect_clean_end
    grep -q '"event":"key".*"key":"ctrl+c"' "$work/trace.jsonl" || fail "the show read no ctrl+c"
    expect_restored
    ;;

  sigint | sigterm | sighup)
    start_pane --terminal --trace trace.jsonl
    pid=$(show_pid)
    sleep 2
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
    sleep 2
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
