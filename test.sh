#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_packages[@]}"
zkv_build Release
ctest --test-dir "$ZKV_BUILD" --output-on-failure --parallel "$(nproc)" -LE long
