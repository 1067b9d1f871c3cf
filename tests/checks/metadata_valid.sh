#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed metadata passes its own validators: the AppStream metainfo appstreamcli's strict
# and pedantic check (without the network: its URLs are not fetched), the desktop entry
# desktop-file-validate's, and the man page renders without a groff warning. A validator that
# is not installed is skipped; with none of them, the check reports a skip (77).
set -euo pipefail
root=$1
ran=0
failed=0
if command -v appstreamcli >/dev/null; then
  ran=1
  out=$(appstreamcli validate --no-net --strict --pedantic "$root/share/io.github.zuklombvrant.metainfo.xml" 2>&1) ||
    { echo "appstreamcli: $out" >&2; failed=1; }
fi
if command -v desktop-file-validate >/dev/null; then
  ran=1
  out=$(desktop-file-validate "$root/share/zuklombvrant.desktop" 2>&1) && [ -z "$out" ] ||
    { echo "desktop-file-validate: $out" >&2; failed=1; }
fi
if command -v man >/dev/null && command -v groff >/dev/null; then
  ran=1
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$root/docs/zuklombvrant.6" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man --warnings: $warnings" >&2; failed=1; }
fi
[ "$ran" -eq 1 ] || {
  echo "no validator installed (appstream, desktop-file-utils, man-db)" >&2
  exit 77
}
exit "$failed"
