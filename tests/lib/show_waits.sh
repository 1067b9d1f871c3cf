# SPDX-License-Identifier: GPL-2.0-or-later
# Waits on what a running show reports, shared by the window's and the terminal's test scripts.
# Sourced after the caller defines:
#   fail MESSAGE      ends the test with MESSAGE
#   show_alive        true while the show runs
#   show_exit_code    prints the ended show's exit code
# and sets $events to the file of the player's events (ZKV_PLAYER_EVENTS), where it has one.
# Wall time only bounds the waits.

# How long any wait may last, in seconds: generous, for a machine busy with other work.
deadline_s=${deadline_s:-60}

# The number of the player's events so far.
events_so_far() { [ -e "$events" ] && wc -l <"$events" || echo 0; }

# Waits until one of the player's events after the first $1 meets the awk condition $2 (fields:
# $1 the program's time in ms, $2 the event, $3... its values); prints that event's number.
# Fails with the last events if the show ends or the deadline passes first.
wait_event() {
  local after=$1 condition=$2 found
  for _ in $(seq $((deadline_s * 20))); do
    found=$(awk -v after="$after" "NR > after && ($condition) { print NR; exit }" "$events" \
      2>/dev/null || true)
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    show_alive || break
    sleep 0.05
  done
  fail "no player event ($condition) after event $after; the last ones: $(tail -4 "$events" \
    2>/dev/null | paste -sd'|')"
}

# Waits until the show has presented frame $1 or a later one.
wait_frame() { wait_event 0 "\$2 == \"frame\" && \$3 >= $1" >/dev/null; }

# The latest frame presented, 0 before the first.
latest_frame() {
  awk '$2 == "frame" { n = $3 } END { print n + 0 }' "$events" 2>/dev/null || echo 0
}

# Waits for the show to end (at most $1 seconds, and never less than the deadline: a run that
# ends of itself ends in about $1 on an idle machine) and checks its exit code against $2.
expect_exit() {
  local limit=$1 expected=$2
  [ "$limit" -ge "$deadline_s" ] || limit=$deadline_s
  for _ in $(seq $((limit * 10))); do
    show_alive || break
    sleep 0.1
  done
  show_alive && fail "still running after ${limit}s"
  local rc
  rc=$(show_exit_code)
  [ "$rc" -eq "$expected" ] || fail "exit code $rc, expected $expected"
}
