# shellcheck shell=bash disable=SC2034,SC2154
# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by scripts/build-windows.sh: the video module's libraries for Windows, cross-built from
# Debian bookworm's own sources into static archives under $deps: x264, libwebp and an FFmpeg
# configured down to what the module uses. Needs build-windows.sh's fetch_sources, source_dir,
# configure_library, $out, $deps, $jobs and $toolchain.

zkv_mingw=x86_64-w64-mingw32
# A library counts as built once the whole of it is installed: a build cut short starts again.
built() { [ -f "$deps/.built-$1" ]; }
mark_built() { touch "$deps/.built-$1"; }

# x264, 8-bit, as a static library without its command-line program; its assembly through nasm.
build_x264() {
  built x264 && return
  local build=$out/build-x264
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" && CC=$zkv_mingw-gcc-posix "$(source_dir x264)/configure" --host=$zkv_mingw \
    --cross-prefix=$zkv_mingw- --prefix="$deps" --enable-static --disable-cli --disable-opencl \
    --bit-depth=8 --disable-avs --disable-swscale --disable-lavf --disable-ffms --disable-gpac \
    --disable-lsmash >/dev/null)
  make -C "$build" -j"$jobs" >/dev/null
  make -C "$build" install-lib-static >/dev/null
  mark_built x264
}

# libwebp with its mux library (the animation encoder), no tools.
build_webp() {
  built libwebp && return
  configure_library libwebp -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
    -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
    -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON
  cmake --build "$out/build-libwebp" --parallel "$jobs" >/dev/null
  cmake --install "$out/build-libwebp" >/dev/null
  mark_built libwebp
}

# FFmpeg with nothing but the module's encoders (H.264 through x264, AAC, FFV1, FLAC, APNG with
# the zlib built before, GIF), its muxers (MP4, Matroska, APNG, GIF), the file and pipe
# protocols and swscale. Nothing is detected from the build machine, so that the same sources
# give the same archives.
build_ffmpeg() {
  built ffmpeg && return
  local build=$out/build-ffmpeg
  rm -rf "$build" && mkdir -p "$build"
  # pkg-config sees only the archives made here, never the system's own libraries.
  (cd "$build" && PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH='' \
    "$(source_dir ffmpeg)/configure" --prefix="$deps" --target-os=mingw32 --arch=x86_64 \
    --enable-cross-compile --cross-prefix=$zkv_mingw- --cc=$zkv_mingw-gcc-posix \
    --cxx=$zkv_mingw-g++-posix --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared --enable-gpl --disable-autodetect --disable-programs \
    --disable-doc --disable-network --disable-debug --disable-everything \
    --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc \
    --enable-zlib --enable-libx264 --enable-encoder=libx264,libx264rgb,aac,ffv1,flac,apng,gif \
    --enable-muxer=mp4,matroska,apng,gif --enable-protocol=file,pipe \
    --extra-cflags="-I$deps/include" --extra-ldflags="-L$deps/lib" >/dev/null)
  make -C "$build" -j"$jobs" >/dev/null
  make -C "$build" install >/dev/null
  mark_built ffmpeg
}

build_video_libraries() {
  local name
  for name in ffmpeg x264 libwebp; do
    if [ -z "$(source_dir $name)" ]; then
      fetch_sources ffmpeg x264 libwebp >&2
      break
    fi
  done
  build_x264
  build_webp
  build_ffmpeg
}

# What the zip carries for the libraries linked into the video module, as their licences ask:
# their licence texts, and a note of the Debian source packages every library of the build came
# from. Sets video_zip_entries (zip name=file).
video_library_notices() {
  local notes=$out/notices
  mkdir -p "$notes"
  {
    echo "Where the libraries in this build come from"
    echo
    echo "Every library in zuklombvrant.exe and zuklombvrant-video.dll is built from the Debian 12"
    echo "(bookworm) source package below, with Debian's patches and no change of ours, as"
    echo "Debian's archive holds it: https://deb.debian.org/debian/pool/main/ (and every version"
    echo "ever published at https://snapshot.debian.org/)."
    echo
    local dsc
    for dsc in "$sources"/*.dsc; do
      sed -n -e 's/^Source: //p' -e 's/^Version: //p' "$dsc" | paste -sd ' ' -
    done | sort
    echo
    echo "FFmpeg is configured with --enable-gpl, so the video module as a whole is under the GNU"
    echo "General Public License, version 2 or later, as zuklombvrant is (LICENSE.txt)."
  } >"$notes/SOURCES.txt"
  video_zip_entries=(
    "licences/SOURCES.txt=$notes/SOURCES.txt"
    "licences/FFmpeg-LICENSE.txt=$(source_dir ffmpeg)/LICENSE.md"
    "licences/FFmpeg-COPYING.GPLv2.txt=$(source_dir ffmpeg)/COPYING.GPLv2"
    "licences/x264-COPYING.txt=$(source_dir x264)/COPYING"
    "licences/libwebp-COPYING.txt=$(source_dir libwebp)/COPYING"
    "licences/libwebp-PATENTS.txt=$(source_dir libwebp)/PATENTS"
  )
}
