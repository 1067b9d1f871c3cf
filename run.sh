#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what playing needs (not the test tools), builds the program and its video module, and
# plays the show in a window. Options go to the program (try ./run.sh --help). Ctrl+C or closing
# the window ends it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_play_packages[@]}"
zkv_build_player
exec "$ZKV_BUILD/zuklombvrant" "$@"
