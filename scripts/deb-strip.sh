#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The strip that scripts/package-deb.sh gives CMake's install for the CPack packages: as
# dh_strip strips, without the symbols nothing needs and without the .comment and .note
# sections, which say only which compiler built the file.
#   deb-strip.sh FILE...
set -euo pipefail
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
