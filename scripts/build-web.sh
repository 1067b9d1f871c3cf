#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the web page into a folder of static files (default build-web/site): index.html, the
# module's .js and .wasm, the page's script and the audio worklet. Any static web server can
# host the folder as it is; it needs no special headers.
set -euo pipefail
ZKV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OUT=${1:-$ZKV_ROOT/build-web/site}
OBJ=$ZKV_ROOT/build-web/obj

# The host sources the page shares with the other hosts: pure code, no files and no libraries.
ZKV_WEB_SHARED_HOST_SOURCES=(src/host/capture/trace_line.cpp src/host/input/key_mapping.cpp
  src/host/picture/on_screen_display.cpp src/host/picture/screen_text.cpp src/host/player/player.cpp)
ZKV_WEB_HOST_SOURCES=(src/host/web/web_show.cpp src/host/web/web_api.cpp
  src/host/web/web_player_api.cpp)
# The program of the build machine that writes the facts the page's JavaScript takes from the C++.
ZKV_WEB_FACTS_SOURCES=(src/host/web/web_facts.cpp src/host/input/key_mapping.cpp src/machine/keyboard.cpp)
# The page may hold at most this many bytes, gzipped, all files together.
ZKV_WEB_BUDGET_BYTES=$((100 * 1024))

command -v em++ >/dev/null || { echo "build-web.sh: em++ not found (install emscripten)" >&2; exit 2; }
# Debian's emscripten finds its JavaScript optimiser's modules only through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# The machine and the show: the sources of the zkv_show library, as CMake lists them.
mapfile -t show_sources < <(awk '/^add_library\(zkv_show /{on=1; next} on && /\)/{exit} on {print "src/" $1}' \
  "$ZKV_ROOT/src/CMakeLists.txt")
[ ${#show_sources[@]} -gt 0 ] || { echo "build-web.sh: no zkv_show sources in src/CMakeLists.txt" >&2; exit 1; }

flags=(-std=c++20 -O2 -fexceptions -ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic
  -I"$ZKV_ROOT/src")
mkdir -p "$OBJ" "$OUT"
objects=()
pids=()
for source in "${show_sources[@]}" "${ZKV_WEB_SHARED_HOST_SOURCES[@]}" "${ZKV_WEB_HOST_SOURCES[@]}"; do
  object=$OBJ/${source//\//_}.o
  objects+=("$object")
  if [ ! -e "$object" ] || [ "$ZKV_ROOT/$source" -nt "$object" ] ||
     [ -n "$(find "$ZKV_ROOT/src" -name '*.h' -newer "$object" -print -quit)" ]; then
    echo "em++ $source" >&2
    em++ "${flags[@]}" -c "$ZKV_ROOT/$source" -o "$object.tmp" && mv "$object.tmp" "$object" &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

exports=_zkv_create,_zkv_destroy,_zkv_run,_zkv_set_target,_zkv_abandon,_zkv_state,_zkv_cycle
exports+=,_zkv_cycle_at_seconds,_zkv_key_down,_zkv_samples,_zkv_sample_count,_zkv_first_sample
exports+=,_zkv_clear_samples,_zkv_trace_text,_zkv_trace_length,_zkv_clear_trace
exports+=,_zkv_show_frame_at,_zkv_shown_changed,_zkv_typed_keys,_zkv_shown_pixels,_zkv_shown_text,_zkv_composed,_malloc,_free
em++ "${objects[@]}" -Os -fexceptions -o "$OUT/zuklombvrant.js" \
  --js-library "$ZKV_ROOT/web/zkv_library.js" \
  -sASYNCIFY=1 -sASYNCIFY_IMPORTS=zkv_wait_for_page -sASYNCIFY_STACK_SIZE=65536 \
  -sMODULARIZE=1 -sEXPORT_NAME=createZuklombvrant -sENVIRONMENT=web \
  -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=16MB \
  -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8

# The markup and the icon without their comments (lines that are only a comment).
sed -E -e '/^\s*\/\*.*\*\/\s*$/d' -e '/^\s*<!--.*-->\s*$/d' -e '/^\s*\/\/ /d' "$ZKV_ROOT/web/index.html" > "$OUT/index.html"
perl -0pe 's/<!--.*?-->\n?//gs' "$ZKV_ROOT/share/zuklombvrant.svg" > "$OUT/zuklombvrant.svg"
cp "$ZKV_ROOT"/web/manifest.webmanifest "$OUT/"
"${CXX:-c++}" -std=c++20 -O1 -Wall -Wextra -Wpedantic -I"$ZKV_ROOT/src" \
  "${ZKV_WEB_FACTS_SOURCES[@]/#/$ZKV_ROOT/}" -o "$OBJ/zkv-web-facts"
"$OBJ/zkv-web-facts" > "$OBJ/zkv-machine-facts.js"
# The page's scripts and the module's loader go out minified (a third of their size gzipped);
# the sources stay as they are read. The service worker is a classic script, the rest modules.
command -v terser >/dev/null || { echo "build-web.sh: terser not found (install terser)" >&2; exit 2; }
for script in "$ZKV_ROOT"/web/zkv-*.js "$OBJ/zkv-machine-facts.js"; do
  [ "$(basename "$script")" = zkv-sw.js ] && continue
  terser "$script" --module --compress --mangle --output "$OUT/$(basename "$script")"
done
terser "$OUT/zuklombvrant.js" --compress --mangle --output "$OUT/zuklombvrant.js.min"
mv "$OUT/zuklombvrant.js.min" "$OUT/zuklombvrant.js"
# The service worker keeps every file of the page, under the name of this build.
files=$(cd "$OUT" && ls | grep -v -x zkv-sw.js | sed "s/.*/'&'/" | paste -sd, -)
version=$(cd "$OUT" && ls | grep -v -x zkv-sw.js | xargs cat | sha256sum | cut -c1-12)
sed -e "s/^const version = .*/const version = '$version';/" \
    -e "s/^const pageFiles = .*/const pageFiles = ['.\/',$files];/" "$ZKV_ROOT/web/zkv-sw.js" |
  terser --compress --mangle --output "$OUT/zkv-sw.js"

total=0
for file in "$OUT"/*; do
  total=$((total + $(gzip -9c "$file" | wc -c)))
done
echo "web page: $OUT, $total bytes gzipped" >&2
if [ "$total" -gt "$ZKV_WEB_BUDGET_BYTES" ]; then
  echo "build-web.sh: the page is $total bytes gzipped, more than $ZKV_WEB_BUDGET_BYTES" >&2
  exit 1
fi
