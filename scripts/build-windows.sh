#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds the program for 64-bit Windows with mingw-w64: zlib, libpng, SDL2 and
# libsamplerate from Debian's own source packages (fetched with a private sources list, so the
# system's lists stay as they are; SDL2 and libsamplerate each in its own script under
# scripts/windows/), then build-windows/zuklombvrant.exe and dist/zuklombvrant-windows-x64.zip.
# Two runs give the same bytes. The video module, zuklombvrant-video.dll, goes beside the
# program, with FFmpeg, x264 and libwebp (scripts/windows/ffmpeg.sh) linked in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
zkv_install "${zkv_windows_packages[@]}"

out=${ZKV_WINDOWS_BUILD:-$ZKV_ROOT/build-windows}
deps=$out/deps
sources=$out/sources
toolchain=$ZKV_ROOT/cmake/toolchain-mingw64.cmake
mkdir -p "$deps" "$sources"
# Every date the build writes down is the last commit's.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ZKV_ROOT" log -1 --format=%ct 2>/dev/null || echo 0)}

# Debian's sources of the libraries, once: deb-src for bookworm in a list of our own.
fetch_sources() {
  local apt_dir=$sources/apt
  mkdir -p "$apt_dir/lists/partial"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt_dir/lists")
  apt-get "${apt_options[@]}" update -qq
  (cd "$sources" && apt-get "${apt_options[@]}" source -qq "$@")
}
source_dir() { find "$sources" -maxdepth 1 -type d -name "$1-*" | sort | head -n 1; }
if [ -z "$(source_dir zlib)" ] || [ -z "$(source_dir libpng1.6)" ]; then
  fetch_sources zlib libpng1.6 >&2
fi

# The libraries as static archives under deps/, built with the program's toolchain.
configure_library() {
  local name=$1
  shift
  cmake -S "$(source_dir "$name")" -B "$out/build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
    -DCMAKE_FIND_ROOT_PATH="$deps" "$@" >/dev/null
}
jobs=${ZKV_JOBS:-6}
if [ ! -f "$deps/lib/libz.a" ]; then
  # Debian's zlib source leaves out the DLL's resources: the static archive is all it builds.
  configure_library zlib
  cmake --build "$out/build-zlib" --parallel "$jobs" --target zlibstatic >/dev/null
  mkdir -p "$deps/lib" "$deps/include"
  cp "$out/build-zlib/zconf.h" "$(source_dir zlib)/zlib.h" "$deps/include/"
  cp "$out/build-zlib/libzlibstatic.a" "$deps/lib/libz.a"
fi
if [ ! -f "$deps/lib/libpng.a" ]; then
  configure_library libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include"
  cmake --build "$out/build-libpng1.6" --parallel "$jobs" >/dev/null
  cmake --install "$out/build-libpng1.6" >/dev/null
fi

# SDL2, for the window and its sound.
# shellcheck source=SCRIPTDIR/windows/sdl2.sh
source "$ZKV_ROOT/scripts/windows/sdl2.sh"
# libsamplerate, for the sound.
# shellcheck source=SCRIPTDIR/windows/samplerate.sh
source "$ZKV_ROOT/scripts/windows/samplerate.sh"

# The video module's libraries: FFmpeg, x264 and libwebp.
# shellcheck source=SCRIPTDIR/windows/ffmpeg.sh
source "$ZKV_ROOT/scripts/windows/ffmpeg.sh"
build_video_libraries

PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH='' \
  cmake -S "$ZKV_ROOT" -B "$out/program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$deps" \
  -DZLIB_LIBRARY="$deps/lib/libz.a" -DZLIB_INCLUDE_DIR="$deps/include" \
  -DZKV_BUILD_TESTS=OFF -DZKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/program" --parallel "$jobs" --target zuklombvrant zkv_video
cp "$out/program/zuklombvrant.exe" "$out/zuklombvrant.exe"
cp "$out/program/zuklombvrant-video.dll" "$out/zuklombvrant-video.dll"

video_library_notices

# The zip: sorted entries, one fixed date and fixed permissions, so that it is the same bytes
# from every run.
mkdir -p "$ZKV_ROOT/dist"
python3 - "$ZKV_ROOT/dist/zuklombvrant-windows-x64.zip" "$SOURCE_DATE_EPOCH" \
  "zuklombvrant.exe=$out/zuklombvrant.exe" \
  "zuklombvrant-video.dll=$out/zuklombvrant-video.dll" "${video_zip_entries[@]}" \
  "${sdl2_zip_entries[@]}" "${samplerate_zip_entries[@]}" \
  "README.txt=$ZKV_ROOT/share/windows/README.txt" \
  "LICENSE.txt=$ZKV_ROOT/LICENSE" <<'PY'
import sys, time, zipfile
path, epoch, entries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
# Zip dates start in 1980 and have two-second steps.
stamp = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(path + ".part", "w") as archive:
    for name, source in sorted(entry.split("=", 1) for entry in entries):
        info = zipfile.ZipInfo(name, stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0
        info.external_attr = 0
        with open(source, "rb") as f:
            data = f.read()
        if name.endswith(".txt"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        archive.writestr(info, data, compresslevel=9)
import os
os.replace(path + ".part", path)
PY
echo "$out/zuklombvrant.exe"
echo "$ZKV_ROOT/dist/zuklombvrant-windows-x64.zip"
