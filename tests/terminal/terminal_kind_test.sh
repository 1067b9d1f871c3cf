#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal host on terminals of every kind, in a detached tmux session whose every output
# byte is kept (pipe-pane), with SDL's dummy sound:
#   terminal_kind_test.sh CASE BINARY
# CASE: linux, colours, dumb, outputs_on_terminal, no_sighup, huge, xterm_sixel.
# Wall time only bounds the waits; every check is on the bytes the program wrote, the pane, its
# files and its exit code.
set -euo pipefail
export LC_ALL=C.UTF-8

case=$1
bin=$(realpath "$2")
work=$(mktemp -d)
socket=
panes=0
cols=80
rows=25
xvfb_pid=

cleanup() {
  local each
  for each in "$work"/tmux-*.sock; do tmux -S "$each" kill-server 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($case): $*" >&2
  [ -s "$work/stderr" ] && sed 's/^/  stderr: /' "$work/stderr" >&2
  exit 1
}

# Whether a process is still running, from its state: one that has exited but not been collected
# (a zombie) has ended, though kill -0 still finds it. Once its pane is gone its parent is process
# 1, which in a container or a build chroot may collect only its own child.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  case ${stat%% *} in
    Z | X) return 1 ;;
  esac
}

# The show in a pane with the environment VAR=VALUE words before "--", and its arguments after;
# every byte the pane is sent goes to $work/out.bytes. After the show: its exit code, the
# terminal's modes, and what was left unread in the terminal's input.
start_pane() {
  local exports=()
  while [ "$1" != -- ]; do
    exports+=("export $(printf '%q' "$1")")
    shift
  done
  shift
  {
    echo 'cd "$1"; shift'
    echo 'while [ ! -e go ]; do sleep 0.05; done'
    echo 'stty -a >before.stty'
    echo 'unset DISPLAY WAYLAND_DISPLAY COLORTERM; export SDL_AUDIODRIVER=dummy'
    printf '%s\n' "${exports[@]}"
    # shellcheck disable=SC2016
    echo "${launch:-}"'bash -c '"'"'echo $$ >show.pid; exec "$@"'"'"' show "$@" 2>stderr'
    echo 'echo $? >rc'
    echo 'stty -a >after.stty'
    echo 'stty -icanon min 0 time 0; dd bs=4096 count=1 of=leftover 2>/dev/null; stty icanon'
    echo 'exec sleep 600'
  } >"$work/pane.sh"
  # A server of its own for each pane: one shutting down never meets the next one starting.
  panes=$((panes + 1))
  socket=$work/tmux-$panes.sock
  tmux -S "$socket" new-session -d -x "$cols" -y "$rows" bash "$work/pane.sh" "$work" "$bin" "$@"
  tmux -S "$socket" pipe-pane -o "cat >>'$work/out.bytes'"
  touch "$work/go"
}

show_alive() { [ ! -s "$work/after.stty" ]; }
show_exit_code() { cat "$work/rc"; }
source "$(dirname "${BASH_SOURCE[0]}")/../lib/show_waits.sh"

# The terminal as it was, and none of the terminal's answers left for the shell to read.
expect_restored() {
  diff "$work/before.stty" "$work/after.stty" >&2 || fail "terminal modes not restored"
  [ ! -s "$work/leftover" ] || fail "left in the input: $(od -c "$work/leftover" | head -3)"
}

# What the program drew, read from the bytes: the characters (escape sequences left out) and
# the colour codes. Prints "chars" with every distinct character and "sgr" with every distinct
# SGR parameter list.
read_drawing() {
  python3 - "$1" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
sgr = set(m.decode() for m in re.findall(rb"\x1b\[([0-9;:]*)m", data))
text = re.sub(rb"\x1b[P\]_^].*?(\x1b\\|\x07)", b"", data, flags=re.S)
text = re.sub(rb"\x1b\[[0-?]*[ -/]*[@-~]", b"", text)
text = re.sub(rb"\x1b[()][0-9A-Za-z]|\x1b[ -~]", b"", text)
chars = set(text.decode("utf-8", "replace")) - set("\r\n")
print("chars", "".join(sorted(chars)))
print("sgr", " ".join(sorted(sgr)))
PY
}

case $case in
  linux)
    # The Linux console: only the basic block elements of its fonts, in its 16 colours.
    start_pane TERM=linux -- --terminal --seconds 6
    expect_exit 60 0
    expect_restored
    read_drawing "$work/out.bytes" >"$work/drawing"
    chars=$(sed -n 's/^chars //p' "$work/drawing")
    others=$(tr -d ' █▀▄▌▐░▒▓' <<<"$chars")
    [ -z "$others" ] || fail "characters the console's font lacks: $others"
    grep -q '[█▀▄▌▐]' <<<"$chars" || fail "no blocks drawn: $chars"
    for params in $(sed -n 's/^sgr //p' "$work/drawing"); do
      for p in ${params//;/ }; do
        case $p in 0 | 3[0-79] | 4[0-79] | 9[0-7] | 10[0-7]) ;; *) fail "colour code $params" ;; esac
      done
    done
    ;;

  colours)
    # 24-bit colour only where COLORTERM or terminfo says so; 256 colours otherwise.
    for terminal_case in "xterm-256color::no" "xterm-256color:truecolor:yes" "xterm-direct::yes" \
      "tmux-256color:24bit:yes" "xterm-256color:yes:no"; do
      IFS=: read -r term colorterm direct <<<"$terminal_case"
      rm -f "$work"/{out.bytes,rc,after.stty,before.stty,leftover,go}
      env_words=(TERM="$term")
      [ -n "$colorterm" ] && env_words+=(COLORTERM="$colorterm")
      start_pane "${env_words[@]}" -- --terminal --seconds 4
      expect_exit 60 0
      expect_restored
      read_drawing "$work/out.bytes" >"$work/drawing"
      sgr=$(sed -n 's/^sgr //p' "$work/drawing")
      if [ "$direct" = yes ]; then
        grep -Eq '(^|[ ;])[34]8;2;' <<<"$sgr" || fail "$terminal_case: no 24-bit colour"
      else
        grep -Eq '(^|[ ;])[34]8;2;' <<<"$sgr" && fail "$terminal_case: 24-bit colour sent"
        grep -Eq '(^|[ ;])[34]8;5;' <<<"$sgr" || fail "$terminal_case: no 256 colours"
      fi
    done
    ;;

  dumb)
    # A terminal that cannot move its cursor: exit 2 and one line, nothing drawn on it.
    # The last: no display, so the window falls back on such a terminal.
    for term in dumb glasstty "" fallback; do
      rm -f "$work"/{out.bytes,rc,after.stty,before.stty,leftover,go,stderr}
      if [ "$term" = fallback ]; then start_pane TERM=dumb -- --seconds 4; elif [ -n "$term" ]; then
        start_pane TERM="$term" -- --terminal --seconds 4
      else
        launch='env -u TERM ' start_pane -- --terminal --seconds 4
      fi
      expect_exit 60 2
      [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "TERM=$term: not one line"
      grep -q 'move its cursor' "$work/stderr" || fail "TERM=$term: does not say why"
      [ ! -s "$work/out.bytes" ] || fail "TERM=$term: drew $(od -c "$work/out.bytes" | head -2)"
    done
    ;;

  outputs_on_terminal)
    # An output on the terminal would be drawn into the picture: refused, nothing drawn.
    for output in "--trace -" "--wav -" "--trace /dev/stdout" "--trace /dev/tty"; do
      rm -f "$work"/{out.bytes,rc,after.stty,before.stty,leftover,go,stderr}
      # shellcheck disable=SC2086
      start_pane TERM=xterm-256color -- --terminal --seconds 4 $output
      expect_exit 60 2
      [ "$(cat "$work/rc")" -eq 2 ] || fail "$output: exit code $(cat "$work/rc")"
      [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$output: not one line"
      [ ! -s "$work/out.bytes" ] || fail "$output: drew on the terminal"
    done
    ;;

  no_sighup)
    # A terminal that goes away without a SIGHUP (the show in a session of its own, so that the
    # hang-up signals no one): the end of its input ends the run as a hang-up does, outputs whole.
    launch='setsid -w ' start_pane TERM=xterm-256color -- --terminal --trace trace.jsonl
    # The picture is up once the pane shows figures.
    for _ in $(seq 600); do
      [ -s "$work/out.bytes" ] && [ "$(wc -c <"$work/out.bytes")" -gt 2000 ] && break
      sleep 0.1
    done
    [ "$(wc -c <"$work/out.bytes")" -gt 2000 ] || fail "nothing drawn"
    show=$(cat "$work/show.pid")
    tmux -S "$socket" kill-server
    for _ in $(seq 600); do
      running "$show" || break
      sleep 0.1
    done
    if running "$show"; then
      kill -KILL "$show"
      fail "still running after the terminal went away"
    fi
    [ -s "$work/trace.jsonl" ] || fail "no trace"
    tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
    ;;

  huge)
    # A huge terminal: a picture no wider than the screen has pixels, and a stop signal ends the
    # run with the terminal restored.
    cols=3000
    rows=1000
    start_pane TERM=xterm-256color -- --terminal --trace trace.jsonl
    # How wide the picture is, from the bytes: the columns that characters were written to
    # (the first picture writes every cell of it), once some tens of kilobytes have come.
    for _ in $(seq 600); do
      [ -s "$work/out.bytes" ] && [ "$(wc -c <"$work/out.bytes")" -gt 50000 ] && break
      sleep 0.1
    done
    widest=$(python3 - "$work/out.bytes" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
low, high, col = None, None, 0
for m in re.finditer(r"\x1b\[([0-9]*);([0-9]*)H|\x1b\[[0-?]*[ -/]*[@-~]|\x1b[P\]_^][^\x1b]*\x1b\\|(.)", data, re.S):
    if m.group(1) is not None:
        col = int(m.group(2) or 1)
    elif m.group(3) is not None and m.group(3) not in "\r\n":
        low = col if low is None else min(low, col)
        high = col if high is None else max(high, col)
        col += 1
print(0 if low is None else high - low + 1)
PY
)
    [ "$widest" -gt 0 ] || fail "nothing drawn"
    [ "$widest" -le 320 ] || fail "the picture is $widest columns wide"
    show=$(cat "$work/show.pid")
    [ "$widest" -le 320 ] || fail "the picture is $widest columns wide"
    kill -TERM "$show"
    expect_exit 60 0
    expect_restored
    tail -1 "$work/trace.jsonl" | grep -q '"event":"exit"' || fail "the trace does not end in exit"
    ;;

  xterm_sixel)
    # An xterm that is a VT340 answers that it has sixel graphics, and gets them unasked.
    source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
    zkv_start_xvfb "$work" || fail "Xvfb did not start"
    {
      echo 'cd "$1"; shift'
      echo 'unset COLORTERM WAYLAND_DISPLAY; export SDL_AUDIODRIVER=dummy TERM=xterm'
      echo 'script -q -f -e -c "$* 2>stderr" out.bytes; echo $? >rc'
    } >"$work/xterm.sh"
    xterm -ti vt340 -geometry 100x40 -e bash "$work/xterm.sh" "$work" "$bin" --terminal --seconds 5 \
      2>"$work/xterm.log" &
    for _ in $(seq 600); do
      [ -s "$work/rc" ] && break
      sleep 0.1
    done
    [ -s "$work/rc" ] || fail "xterm's show did not end"
    [ "$(cat "$work/rc")" -eq 0 ] || fail "exit code $(cat "$work/rc")"
    grep -aq $'\eP[0-9;]*q' "$work/out.bytes" || fail "no sixel image drawn"
    # The image keeps 4:3 in the terminal's own cells: its raster attributes "Pan;Pad;W;H.
    python3 - "$work/out.bytes" <<'PY' || fail "the sixel image is not 4:3"
import re, sys
sizes = re.findall(rb'\x1bP[0-9;]*q"1;1;([0-9]+);([0-9]+)', open(sys.argv[1], "rb").read())
assert sizes, "no raster attributes"
for w, h in sizes:
    w, h = int(w), int(h)
    assert abs(w * 3 - h * 4) <= 3 * 20, f"{w}x{h}"
PY
    ;;

  *)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
echo "ok ($case)"
