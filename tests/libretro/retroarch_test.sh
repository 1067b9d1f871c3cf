#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's RetroArch runs the core with no content on a virtual X display (Xvfb) for 601 frames
# and takes its screenshot of the last one, which must be the headless frame 600, pixel for
# pixel: RetroArch's own screenshot of the core's frame (video_gpu_screenshot off), so that no
# scaling comes between them. Rewind is on, so RetroArch saves a state after every frame on the
# way (from the core's folder and with its .info, RetroArch knows that it can). Skipped (77)
# where RetroArch is not installed.
#   retroarch_test.sh CORE BINARY
set -euo pipefail
core=$1
bin=$2
command -v retroarch >/dev/null || { echo "SKIP: retroarch is not installed"; exit 77; }
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/retroarch.log" ] && tail -20 "$work/retroarch.log" | sed 's/^/  retroarch: /' >&2
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
zkv_start_xvfb "$work" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# A home and a configuration of the test's own: OpenGL through Mesa's software renderer, no
# sound device, no joypads, the exact content frame rate, rewind, nothing written back.
mkdir -p "$work/home" "$work/info"
cp "$(dirname "${BASH_SOURCE[0]}")/../../share/libretro/zuklombvrant_libretro.info" "$work/info/"
cat >"$work/retroarch.cfg" <<CFG
video_driver = "gl"
video_vsync = "false"
video_gpu_screenshot = "false"
vrr_runloop_enable = "true"
audio_enable = "false"
audio_driver = "null"
input_joypad_driver = "null"
menu_driver = "rgui"
config_save_on_exit = "false"
savestate_auto_load = "false"
rewind_enable = "true"
libretro_directory = "$(dirname "$core")"
libretro_info_path = "$work/info"
screenshot_directory = "$work"
CFG
HOME=$work/home timeout 90 retroarch --config="$work/retroarch.cfg" --verbose -L "$core" \
  --max-frames=601 --max-frames-ss --max-frames-ss-path="$work/shot.png" \
  >"$work/retroarch.log" 2>&1 || fail "retroarch exited with $?"
[ -s "$work/shot.png" ] || fail "retroarch took no screenshot"
grep -q 'Set audio input rate to: 48000.00 Hz' "$work/retroarch.log" ||
  fail "RetroArch did not run the core at its own frame rate"
grep -q 'Initializing rewind buffer' "$work/retroarch.log" || fail "RetroArch did not take up rewind"

"$bin" --headless --seconds 10.1 --frames "$work/frames" --frame-step 600 || fail "the headless run failed"
python3 "$(dirname "${BASH_SOURCE[0]}")/same_picture.py" "$work/shot.png" "$work/frames/000600.png" ||
  fail "RetroArch's screenshot is not the headless frame 600"
echo "RetroArch's screenshot after 601 frames is the headless frame 600"
