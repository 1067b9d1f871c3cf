#!/usr/bin/env bash
# Installs what is missing, builds, and plays the show in a window. Options go to the program
# (try ./run.sh --help). Ctrl+C or closing the window ends it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_packages[@]}"
zkv_build Release
exec "$ZKV_BUILD/zuklombvrant" "$@"
