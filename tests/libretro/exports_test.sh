#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The core's library shows the frontend its retro_* functions and nothing else (no symbol of the
# show, the player or the C++ library that could clash with a frontend's or another core's), and
# needs nothing of SDL.
#   exports_test.sh CORE
set -euo pipefail
core=$1
others=$(nm -D --defined-only "$core" | awk '{ print $3 }' | grep -v '^retro_' || true)
if [ -n "$others" ]; then
  echo "FAIL: the core exports more than retro_*: $others" >&2
  exit 1
fi
for needed in retro_init retro_run retro_serialize retro_unserialize retro_serialize_size retro_load_game; do
  nm -D --defined-only "$core" | grep -qw "$needed" || { echo "FAIL: $needed is not exported" >&2; exit 1; }
done
if readelf -d "$core" | grep NEEDED | grep -i sdl; then
  echo "FAIL: the core links SDL" >&2
  exit 1
fi
echo "the core exports $(nm -D --defined-only "$core" | wc -l) retro_* functions and links no SDL"
