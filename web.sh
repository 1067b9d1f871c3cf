#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds the web page into build-web/site and serves it on
# http://localhost:8000 (or the port given: bash web.sh 8080). Ctrl+C stops the server. The
# folder is the whole page: copy it to any static web server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_web_packages[@]}"
bash "$ZKV_ROOT/scripts/build-web.sh"
exec node "$ZKV_ROOT/web/serve.js" "$ZKV_ROOT/build-web/site" "${1:-8000}"
