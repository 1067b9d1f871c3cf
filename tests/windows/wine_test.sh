#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows build under wine, one case a run: wine_test.sh CASE LINUX_PROGRAM WINDOWS_PROGRAM.
#   renders        --frames, --wav and --trace over 60 s, byte for byte the Linux build's
#   failed_run     a run whose commit fails leaves nothing under the final names, an old file
#                  as it was and no temporary file
#   refused_run    a run refused before it starts keeps the old file and writes nothing
#   not_in_build   the terminal's graphics protocols and the terminal player away from a
#                  console: one line each, exit 2, no output
#   recordings     --record to .mkv (native), .mp4, .gif and .webp: the Linux build's pictures
#                  and sound (compare_recordings.py), a WebP the same bytes
#   record_module  zuklombvrant-video.dll missing, damaged, or only in the current folder:
#                  one line, exit 2, nothing written
#   ctrl_c         Ctrl+C at the console ends a run through the show's exit, every output
#                  complete: byte for byte the Linux build's run to the same cycle
#   terminal       --terminal on wine's console in a tmux pane: keys typed reach the player
#                  and the show, the pane gets the palette's colours, Ctrl+C ends the run
#                  with its trace complete and the pane's terminal modes as they were
#   terminal_failure  a --terminal run that fails at its end: exit 1, the reason named, the
#                  pane's terminal as it was
set -euo pipefail
case_name=$1
linux=$2
windows=$3
work=$(mktemp -d)
wine_pid=
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/wine_prefix.sh"
fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}
# Runs the Windows program in $work; its exit code in $rc and its standard error in $work/err.
run_windows() {
  rc=0
  (cd "$work" && wine "$windows" "$@") >"$work/out" 2>"$work/err" || rc=$?
}
# Waits, with a generous deadline, until a file matching the pattern exists in $work.
wait_for() {
  local deadline=$((SECONDS + 120))
  until compgen -G "$work/$1" >/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "no $1 appeared"
    sleep 0.1
  done
}

# The terminal player under wine in a tmux pane of 80x25, between two snapshots of the pane's
# terminal modes; its exit code lands in $work/rc, its standard error in $work/stderr.
start_terminal_pane() {
  socket=$work/tmux.sock
  events=$work/events
  cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
  }
  {
    echo 'cd "$1"; shift'
    echo 'stty -a >before.stty'
    echo 'ZKV_PLAYER_EVENTS=events SDL_AUDIODRIVER=dummy wine "$@" 2>stderr'
    echo 'echo $? >rc.part; mv rc.part rc'
    echo 'stty -a >after.stty'
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  tmux -S "$socket" new-session -d -x 80 -y 25 bash "$work/pane.sh" "$work" "$windows" "$@"
  show_alive() { [ ! -e "$work/rc" ]; }
  show_exit_code() { cat "$work/rc"; }
  deadline_s=120
  source "$(dirname "${BASH_SOURCE[0]}")/../lib/show_waits.sh"
}

# Waits for the run's end, with exit code $1, and the pane's terminal as it was: the same modes,
# the normal screen, the cursor shown.
expect_terminal_end() {
  for _ in $(seq 1200); do
    [ -e "$work/after.stty" ] && break
    sleep 0.1
  done
  [ -e "$work/after.stty" ] || fail "the run did not end"
  [ "$(cat "$work/rc")" = "$1" ] || fail "exit $(cat "$work/rc"), not $1: $(cat "$work/stderr")"
  diff "$work/before.stty" "$work/after.stty" >&2 || fail "the pane's terminal modes changed"
  read -r alternate cursor < <(tmux -S "$socket" display -p '#{alternate_on} #{cursor_flag}')
  [ "$alternate" = 0 ] && [ "$cursor" = 1 ] || fail "the pane is not back on its normal screen"
}

case $case_name in
  renders)
    mkdir "$work/linux" "$work/windows"
    (cd "$work/linux" && "$linux" --headless --seconds 60 --frames fr --wav x.wav --trace t.jsonl)
    run_windows --headless --seconds 60 --frames windows/fr --wav windows/x.wav --trace windows/t.jsonl
    [ "$rc" -eq 0 ] || fail "exit $rc: $(cat "$work/err")"
    [ "$(ls "$work/linux/fr" | wc -l)" -gt 3000 ] || fail "too few frames from the Linux build"
    diff -r "$work/linux" "$work/windows" >&2 || fail "the outputs differ"
    ;;
  failed_run)
    echo old >"$work/a.wav"
    # A long run, so that the folder below is made while it is under way.
    (cd "$work" && exec wine "$windows" --headless --seconds 1200 --wav a.wav --trace t.jsonl) \
      >"$work/out" 2>"$work/err" &
    wine_pid=$!
    wait_for '.t.jsonl.zkv-unfinished-*'
    # A folder takes the trace's name: the run cannot land it, so it lands nothing.
    mkdir "$work/t.jsonl"
    rc=0
    wait "$wine_pid" || rc=$?
    wine_pid=
    [ "$rc" -eq 1 ] || fail "exit $rc, not 1: $(cat "$work/err")"
    grep -q 't.jsonl' "$work/err" || fail "the error does not name the trace: $(cat "$work/err")"
    [ "$(cat "$work/a.wav")" = old ] || fail "the old a.wav was not kept"
    [ -z "$(ls -A "$work/t.jsonl")" ] || fail "something landed in the folder"
    leftovers=$(find "$work" -name '*zkv-unfinished*')
    [ -z "$leftovers" ] || fail "temporary files left: $leftovers"
    ;;
  refused_run)
    echo old >"$work/a.wav"
    mkdir "$work/full" && echo x >"$work/full/note.txt"
    before=$(cd "$work" && find . | sort)
    run_windows --headless --seconds 5 --wav a.wav --frames full
    [ "$rc" -eq 2 ] || fail "exit $rc, not 2"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line: $(cat "$work/err")"
    grep -q 'not empty' "$work/err" || fail "unclear refusal: $(cat "$work/err")"
    [ "$(cat "$work/a.wav")" = old ] || fail "the old a.wav was not kept"
    after=$(cd "$work" && find . -path ./out -prune -o -path ./err -prune -o -print | sort)
    [ "$before" = "$after" ] || fail "a refused run wrote files: $after"
    ;;
  not_in_build)
    while IFS='|' read -r args expected; do
      # shellcheck disable=SC2086
      run_windows $args
      [ "$rc" -eq 2 ] || fail "$args: exit $rc, not 2"
      [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$args: not one line: $(cat "$work/err")"
      grep -qF -- "$expected" "$work/err" || fail "$args: $(cat "$work/err")"
      [ -z "$(ls -A "$work" | grep -v -e '^out$' -e '^err$')" ] || fail "$args wrote files"
    done <<'CASES'
--terminal --seconds 1|--terminal needs a console on standard output
--terminal --terminal-graphics sixel --seconds 1|--terminal-graphics sixel is not in this build
CASES
    ;;
  recordings)
    # FFmpeg 5.1 decodes no animated WebP: a WebP is compared byte for byte.
    while IFS='|' read -r name args how; do
      # shellcheck disable=SC2086
      (cd "$work" && "$linux" --headless --seconds 4 --record "linux-$name" $args)
      # shellcheck disable=SC2086
      run_windows --headless --seconds 4 --record "$name" $args
      [ "$rc" -eq 0 ] || fail "$name: exit $rc: $(cat "$work/err")"
      if [ "$how" = bytes ]; then
        cmp "$work/linux-$name" "$work/$name" >&2 || fail "$name: not the Linux build's bytes"
      else
        python3 "$(dirname "$0")/compare_recordings.py" "$work/linux-$name" "$work/$name" "$how" \
          >&2 || fail "$name: not the Linux build's recording"
      fi
    done <<'CASES'
r.mkv|--record-size native|exact
r.mp4|--record-size 640x480|lossy
r.gif||exact
r.webp||bytes
CASES
    ;;
  record_module)
    # The program in a folder of its own, with or without the module beside it; the run is in
    # a folder below, whose own copy of the module is never taken.
    mkdir -p "$work/program/run"
    cp "$windows" "$work/program/zuklombvrant.exe"
    module=$(dirname "$windows")/zuklombvrant-video.dll
    while IFS='|' read -r setup expected; do
      rm -f "$work/program/zuklombvrant-video.dll" "$work/program/run/zuklombvrant-video.dll"
      case $setup in
        missing) ;;
        in_current_folder) cp "$module" "$work/program/run/" ;;
        cut_short) head -c 100000 "$module" >"$work/program/zuklombvrant-video.dll" ;;
      esac
      before=$(cd "$work/program" && find . | sort)
      rc=0
      (cd "$work/program/run" && wine ../zuklombvrant.exe --headless --seconds 1 \
        --record r.mkv --wav w.wav) >"$work/out" 2>"$work/err" || rc=$?
      [ "$rc" -eq 2 ] || fail "$setup: exit $rc, not 2: $(cat "$work/err")"
      [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$setup: not one line: $(cat "$work/err")"
      grep -qF -- "$expected" "$work/err" || fail "$setup: $(cat "$work/err")"
      [ "$before" = "$(cd "$work/program" && find . | sort)" ] || fail "$setup wrote files"
    done <<'CASES'
missing|zuklombvrant-video.dll is not beside zuklombvrant.exe
in_current_folder|zuklombvrant-video.dll is not beside zuklombvrant.exe
cut_short|it is damaged or not a 64-bit Windows DLL
CASES
    ;;
  ctrl_c)
    # A terminal sends SIGINT for Ctrl+C, and wine turns it into the console's CTRL_C_EVENT for
    # the handler SetConsoleCtrlHandler installed. Without that handler the process would end
    # with STATUS_CONTROL_C_EXIT and land nothing.
    (cd "$work" && exec wine "$windows" --headless --seconds 3600 --frames fr --wav a.wav \
      --trace t.jsonl) >"$work/out" 2>"$work/err" &
    wine_pid=$!
    # A second of frames written, so that the run is well under way.
    wait_for '.fr.zkv-unfinished-*/000060.png'
    kill -INT "$wine_pid"
    rc=0
    wait "$wine_pid" || rc=$?
    wine_pid=
    [ "$rc" -eq 0 ] || fail "exit $rc, not 0: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "it printed: $(cat "$work/err")"
    exit_cycle=$(tail -1 "$work/t.jsonl" | sed -n 's/^{"event":"exit","cycle":\([0-9]*\)}$/\1/p')
    [ -n "$exit_cycle" ] || fail "the trace does not end in the show's exit"
    [ "$exit_cycle" -lt $((3600 * 1193182)) ] || fail "the run was not stopped"
    # The Linux build to the same cycle; its frames to one cycle more, since the frame shown at
    # the cycle of the stop is the stopped run's last.
    seconds() { python3 -c "print('%.9f' % ($1 / 1193182))"; }
    mkdir "$work/linux"
    (cd "$work/linux" && "$linux" --headless --seconds "$(seconds "$exit_cycle")" --wav a.wav \
      --trace t.jsonl && "$linux" --headless --seconds "$(seconds $((exit_cycle + 1)))" --frames fr)
    cmp "$work/linux/a.wav" "$work/a.wav" >&2 || fail "the WAV is not the Linux build's"
    cmp "$work/linux/t.jsonl" "$work/t.jsonl" >&2 || fail "the trace is not the Linux build's"
    diff -r "$work/linux/fr" "$work/fr" >&2 || fail "the frames are not the Linux build's"
    leftovers=$(find "$work" -name '*zkv-unfinished*')
    [ -z "$leftovers" ] || fail "temporary files left: $leftovers"
    ;;
  terminal)
    # wine's console in a Unix terminal passes the colours and characters on but not all of the
    # cursor's moves, so the picture's cells are checked for their colours, not their places.
    start_terminal_pane --terminal --trace t.jsonl
    wait_frame 30
    # A letter and an arrow reach the show (the arrow as the console's virtual key under wine),
    # Alt+P pauses and resumes the player.
    seen=$(events_so_far)
    tmux -S "$socket" send-keys a
    seen=$(wait_event "$seen" '$2 == "typed" && $4 == "a"')
    tmux -S "$socket" send-keys Up
    seen=$(wait_event "$seen" '$2 == "typed" && $4 == "up"')
    tmux -S "$socket" send-keys M-p
    seen=$(wait_event "$seen" '$2 == "paused"')
    tmux -S "$socket" capture-pane -e -p >"$work/pane"
    tmux -S "$socket" send-keys M-p
    wait_event "$seen" '$2 == "playing"' >/dev/null
    # Every colour the pane shows is one of the palette's (the on-screen display's white and
    # black among them), and the picture's half blocks are there.
    colours=$(grep -o $'\e\[[0-9;]*m' "$work/pane" | grep -o '[34]8;2;[0-9;]*' | cut -d';' -f3-5 |
      sort -u | paste -sd' ')
    for colour in $colours; do
      case $colour in
        0\;0\;0 | 85\;255\;255 | 255\;85\;255 | 255\;255\;255) ;;
        *) fail "a colour not in the palette: $colour (all: $colours)" ;;
      esac
    done
    [ -n "$colours" ] || fail "no colours reached the pane"
    grep -q '▀' "$work/pane" || fail "no half blocks reached the pane"
    tmux -S "$socket" send-keys C-c
    expect_terminal_end 0
    [ ! -s "$work/stderr" ] || fail "printed: $(cat "$work/stderr")"
    tail -1 "$work/t.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
    ;;
  terminal_failure)
    # A run that fails at its end (a folder has taken the trace's name) gives the console back
    # before it says why.
    start_terminal_pane --terminal --seconds 3 --trace t.jsonl
    wait_frame 30
    mkdir "$work/t.jsonl"
    expect_terminal_end 1
    grep -q 't.jsonl' "$work/stderr" || fail "the error does not name the trace: $(cat "$work/stderr")"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "PASS ($case_name)"
