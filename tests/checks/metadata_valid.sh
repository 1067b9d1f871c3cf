#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed metadata passes its own validators: the AppStream metainfo appstreamcli's strict
# and pedantic check (without the network: its URLs are not fetched), the desktop entry
# desktop-file-validate's, and the man page renders without a groff warning. A validator that
# is not installed is named in a line; the check fails if one that ran failed, and else reports
# a skip (77) while any is missing, so that it never passes on a part of its validators.
set -euo pipefail
root=$1
missing=()
failed=0
if ! command -v appstreamcli >/dev/null; then
  missing+=(appstream)
else
  out=$(appstreamcli validate --no-net --strict --pedantic "$root/share/io.github.zuklombvrant.metainfo.xml" 2>&1) ||
    { echo "appstreamcli: $out" >&2; failed=1; }
fi
if ! command -v desktop-file-validate >/dev/null; then
  missing+=(desktop-file-utils)
else
  out=$(desktop-file-validate "$root/share/zuklombvrant.desktop" 2>&1) && [ -z "$out" ] ||
    { echo "desktop-file-validate: $out" >&2; failed=1; }
fi
if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
  missing+=(man-db)
else
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$root/docs/zuklombvrant.6" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "man --warnings: $warnings" >&2; failed=1; }
fi
[ "$failed" -eq 0 ] || exit 1
if [ ${#missing[@]} -gt 0 ]; then
  echo "not installed, so not validated with: ${missing[*]}" >&2
  exit 77
fi
