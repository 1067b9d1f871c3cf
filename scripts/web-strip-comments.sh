#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Copies the page's markup or its icon into a built site without their comments: for markup,
# the lines that are only a comment (HTML, CSS or script); for SVG, every comment.
#
#   sh scripts/web-strip-comments.sh html|svg SOURCE OUTPUT
set -eu
kind=$1 source=$2 output=$3
case $kind in
  html) sed -E -e '/^\s*\/\*.*\*\/\s*$/d' -e '/^\s*<!--.*-->\s*$/d' -e '/^\s*\/\/ /d' "$source" > "$output.tmp" ;;
  svg) perl -0pe 's/<!--.*?-->\n?//gs' "$source" > "$output.tmp" ;;
  *) echo "web-strip-comments.sh: html or svg, not $kind" >&2; exit 2 ;;
esac
mv "$output.tmp" "$output"
