#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the web page into a folder of static files (default build-web/site): index.html, the
# module's .js and .wasm, the page's scripts. Any static web server can
# host the folder as it is (README.md says which headers an embed in other sites needs). The
# build is CMake's (an emscripten configure of the same CMakeLists.txt with ZKV_WEB=ON) in
# build-web, or ZKV_WEB_BUILD. --base-url URL: the address the folder will be served from,
# written into the link preview (and an oEmbed file beside it).
#
#   bash scripts/build-web.sh [--base-url URL] [DIR]
set -euo pipefail
ZKV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZKV_WEB_BUILD:-$ZKV_ROOT/build-web}
BASE_URL=
if [ "${1:-}" = --base-url ]; then
  [ $# -ge 2 ] || { echo "build-web.sh: --base-url needs an address" >&2; exit 2; }
  case $2 in
    http://*|https://*) BASE_URL=$2 ;;
    *) echo "build-web.sh: --base-url $2: not an http:// or https:// address" >&2; exit 2 ;;
  esac
  shift 2
fi
OUT=$(realpath -m "${1:-$BUILD/site}")

command -v emcmake >/dev/null || { echo "build-web.sh: emcmake not found (install emscripten)" >&2; exit 2; }
# Debian's emscripten finds its JavaScript optimiser's modules only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

emcmake cmake -S "$ZKV_ROOT" -B "$BUILD" -G Ninja -DZKV_WEB=ON -DCMAKE_BUILD_TYPE=Release \
  -DZKV_WEB_SITE_DIR="$OUT" -DZKV_WEB_BASE_URL="$BASE_URL" >/dev/null
cmake --build "$BUILD" --parallel
