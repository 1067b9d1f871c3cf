#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the web page into a folder of static files (default build-web/site): index.html, the
# module's .js and .wasm, the page's scripts and the audio worklet. Any static web server can
# host the folder as it is; it needs no special headers. The build is CMake's (an emscripten
# configure of the same CMakeLists.txt with ZKV_WEB=ON) in build-web, or ZKV_WEB_BUILD.
set -euo pipefail
ZKV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZKV_WEB_BUILD:-$ZKV_ROOT/build-web}
OUT=$(realpath -m "${1:-$BUILD/site}")

command -v emcmake >/dev/null || { echo "build-web.sh: emcmake not found (install emscripten)" >&2; exit 2; }
# Debian's emscripten finds its JavaScript optimiser's modules only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

emcmake cmake -S "$ZKV_ROOT" -B "$BUILD" -G Ninja -DZKV_WEB=ON -DCMAKE_BUILD_TYPE=Release \
  -DZKV_WEB_SITE_DIR="$OUT" >/dev/null
cmake --build "$BUILD" --parallel
