#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The speaker's tables in the source are what their generator writes today.
set -euo pipefail
root=$1
if ! diff -u "$root/src/machine/speaker_tables.h" <(python3 "$root/scripts/make_speaker_tables.py"); then
  echo "src/machine/speaker_tables.h differs from scripts/make_speaker_tables.py's output" >&2
  exit 1
fi
