# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the window tests, the realtime benchmark and the realtime soak: a virtual X display
# of the caller's own. Xvfb picks a free display number and tells it through a pipe, so runs in
# parallel never race for one.
#   zkv_start_xvfb WORKDIR     sets xvfb_pid and DISPLAY; fails if Xvfb did not come up
zkv_start_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -1 "$work/display")"
}
