# shellcheck shell=bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the tests under wine after they set $windows, the program: the wine prefix they share.
# A prefix of the tests' own, made once per build tree and kept: making one takes seconds.
export WINEPREFIX=${ZKV_WINEPREFIX:-$(dirname "$windows")/wineprefix}
export WINEDEBUG=-all
# Made before the case, so that what wine says as it makes it is not taken for the program's.
if [ ! -d "$WINEPREFIX" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi
# A wine server that a test before left running goes first: the desktop it made for a program run
# without a display would take this test's windows too ("Couldn't create window").
wineserver -k 2>/dev/null || true
