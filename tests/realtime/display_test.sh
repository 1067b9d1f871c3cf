#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The window on displays that behave as real desktops do: a display that goes away, a window
# manager with its own key bindings, the title as old and new clients read it:
#   display_test.sh CASE BINARY PROBE
# CASE: display_lost, no_display_escaped, openbox_seek, titles.
# Wall time only bounds the waits; every check is on what the program reports (its title, its
# trace, its files, its exit).
set -euo pipefail

case=$1
bin=$2
probe=$3
work=$(mktemp -d)
xvfb_pid=
wm_pid=
show_pid=

cleanup() {
  [ -n "$show_pid" ] && kill -KILL "$show_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr" >&2
  [ -s "$work/trace.jsonl" ] && tail -3 "$work/trace.jsonl" | sed 's/^/  trace: /' >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
start_display() {
  zkv_start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# The show in its own session, its standard output into $work/stdout.
start_show() {
  (cd "$work" && exec setsid "$bin" "$@") >"$work/stdout" 2>"$work/stderr" &
  show_pid=$!
}

# Waits up to $1 seconds for the window whose title matches $2; prints its id.
window_titled() {
  local limit=$1 pattern=$2 id
  for _ in $(seq $((limit * 10))); do
    id=$(xdotool search --name "$pattern" 2>/dev/null | head -1) || true
    [ -n "$id" ] && echo "$id" && return 0
    kill -0 "$show_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds until the file $2 holds a line matching $3.
wait_for_line() {
  local limit=$1 file=$2 pattern=$3
  for _ in $(seq $((limit * 10))); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$show_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

show_alive() { kill -0 "$show_pid" 2>/dev/null; }
show_exit_code() {
  local rc=0
  wait "$show_pid" || rc=$?
  show_pid=
  echo "$rc"
}
source "$(dirname "${BASH_SOURCE[0]}")/../lib/show_waits.sh"

export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER

case $case in
  display_lost)
    # The X server ending is a hang-up: one line of the program's own, exit 0, every output
    # whole up to that moment and nothing hidden left behind.
    start_display
    start_show --trace trace.jsonl --wav sound.wav --frames frames
    # Some seconds in: the second scene.
    window_titled 60 ' grow$' >/dev/null || fail "the grow scene never showed"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    expect_exit 60 0
    [ "$(cat "$work/stderr")" = "zuklombvrant: the display went away; the run ended there" ] ||
      fail "not the one line of a lost display"
    leftovers=$(find "$work" -name '.*' ! -name . ! -name '.X*')
    [ -z "$leftovers" ] || fail "hidden files left: $leftovers"
    exit_cycle=$(tail -1 "$work/trace.jsonl" | sed -n 's/.*"cycle":\([0-9]*\).*/\1/p')
    "$bin" --headless --seconds "$(python3 -c "print('%.9f' % ($exit_cycle / 1193182))")" \
      --trace "$work/headless.jsonl" --wav "$work/headless.wav"
    python3 - "$work" <<'PY' || fail "the outputs are not whole"
import json, os, struct, sys
work = sys.argv[1]
def chunks(path):
    """The chunks of a RIFF WAV by tag (plain or extensible)."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "a RIFF WAVE file"
    found, at = {}, 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        found[tag] = data[at + 8:at + 8 + size]
        assert len(found[tag]) == size, f"the {tag} chunk is cut short"
        at += 8 + size + (size & 1)
    return found
events = [json.loads(line) for line in open(f"{work}/trace.jsonl")]
assert events[-1]["event"] == "exit", "the trace ends in its exit event"
exit_cycle = events[-1]["cycle"]
assert any(e["event"] == "scene" and e["name"] == "grow" for e in events), "the grow scene"
wav = chunks(f"{work}/sound.wav")
channels, rate = struct.unpack("<HI", wav[b"fmt "][2:8])
assert (channels, rate) == (1, 48000), "48 kHz mono"
# The sound as a headless run to the same cycle has it, up to the exit and its fading tail.
assert wav[b"data"] == chunks(f"{work}/headless.wav")[b"data"], "not the headless sound"
assert events == [json.loads(line) for line in open(f"{work}/headless.jsonl")], "the trace"
frames = sorted(os.listdir(f"{work}/frames"))
assert frames == [f"{k:06d}.png" for k in range(len(frames))], "frames 0.. without a gap"
last = len(frames) - 1
assert last * 19912 <= exit_cycle < (last + 1) * 19912, f"frame {last}, exit at {exit_cycle}"
PY
    ;;

  no_display_escaped)
    # What the environment held is named in the no-display line escaped, as file names are: one
    # line, no escape code reaching the terminal.
    for value in $'\e[31mx\ny' $'caf\xc3\xa9\x07'; do
      rc=0
      env -u WAYLAND_DISPLAY DISPLAY="$value" SDL_VIDEODRIVER="x11" "$bin" --seconds 1 \
        </dev/null >/dev/null 2>"$work/stderr" || rc=$?
      [ "$rc" -eq 2 ] || fail "exit code $rc, expected 2"
      [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line"
      LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f-\xff]' "$work/stderr" && fail "raw bytes in the line"
      grep -qF "DISPLAY='" "$work/stderr" || fail "the display's value is not quoted"
    done
    grep -qF "DISPLAY='caf\xc3\xa9\x07'" "$work/stderr" || fail "not escaped as file names are"
    ;;

  titles)
    # WM_NAME in Latin-1 for the clients that read only it, _NET_WM_NAME in UTF-8.
    start_display
    start_show --seconds 60
    wid=$(window_titled 60 ' crowd$') || fail "no window titled with the crowd"
    hex() { od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
    # xprop's "8x" format: the property's type, then its bytes as 0xNN.
    prop_bytes() {
      xprop -id "$wid" -f "$1" 8x "$1" | sed 's/^[^(]*(\([^)]*\)) = /\1 /; s/0x//g; s/,//g'
    }
    want_latin1="STRING $(printf 'ZU KLOMB VRANT \xb7 crowd' | hex)"
    want_utf8="UTF8_STRING $(printf 'ZU KLOMB VRANT \xc2\xb7 crowd' | hex)"
    [ "$(prop_bytes WM_NAME)" = "$want_latin1" ] || fail "WM_NAME is $(prop_bytes WM_NAME)"
    [ "$(prop_bytes _NET_WM_NAME)" = "$want_utf8" ] ||
      fail "_NET_WM_NAME is $(prop_bytes _NET_WM_NAME)"
    ;;

  openbox_seek)
    # Under openbox with its own key bindings (Shift+Alt+Left and Right send a window to another
    # desktop), Alt+= and Alt+- seek a minute on and back.
    start_display
    mkdir "$work/home"
    # openbox claims the display (_NET_SUPPORTING_WM_CHECK) before it has finished starting, and
    # a window mapped in between may never be managed; its --startup command runs once it has.
    HOME=$work/home openbox --config-file /etc/xdg/openbox/rc.xml \
      --startup "touch $work/openbox-ready" >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 300); do
      [ -e "$work/openbox-ready" ] && break
      sleep 0.1
    done
    [ -e "$work/openbox-ready" ] || fail "openbox did not start: $(cat "$work/openbox.log")"
    start_show --trace - --keys 300:ctrl+c
    wid=$(window_titled 60 ' crowd$') || fail "no window titled with the crowd"
    xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
    xdotool key alt+equal
    wait_for_line 60 "$work/stdout" '"event":"seek"' || fail "Alt+= did not seek"
    xdotool key alt+minus
    for _ in $(seq 600); do
      [ "$(grep -c '"event":"seek"' "$work/stdout")" -ge 2 ] && break
      sleep 0.1
    done
    xdotool key ctrl+c
    expect_exit 60 0
    python3 - "$work/stdout" <<'PY' || fail "not a minute on and a minute back"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1])]
seeks = [e for e in events if e["event"] == "seek"]
assert len(seeks) == 2, f"{len(seeks)} seeks"
minute, frame = 60 * 1193182, 19912
on = seeks[0]["cycle"] - seeks[0]["from_cycle"]
back = seeks[1]["from_cycle"] - seeks[1]["cycle"]
assert minute <= on < minute + frame, f"on by {on} cycles"
assert minute - frame < back <= minute + frame, f"back by {back} cycles"
PY
    ;;

  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "ok ($case)"
