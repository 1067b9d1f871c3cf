# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the window tests, the realtime benchmark and the realtime soak: a virtual X display
# of the caller's own. Xvfb picks a free display number and tells it through a pipe, so runs in
# parallel never race for one.
#   zkv_start_xvfb WORKDIR     sets xvfb_pid and DISPLAY; fails if Xvfb did not come up
zkv_start_xvfb() {
  local work=$1 attempt
  # A display is taken only once a client has reached it: on a busy machine a server that has
  # named its display may still lose it (another server going away at that number takes its
  # socket with it), and then a fresh one is started.
  for attempt in 1 2 3; do
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 300); do
      [ -s "$work/display" ] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$work/display" ]; then
      export DISPLAY=":$(head -1 "$work/display")"
      for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    echo "zkv_start_xvfb: attempt $attempt: no display reached" >>"$work/xvfb.log"
  done
  xvfb_pid=
  return 1
}
