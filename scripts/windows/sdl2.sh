# shellcheck shell=bash disable=SC2034,SC2154
# SPDX-License-Identifier: GPL-2.0-or-later
# SDL2 for the Windows build, from Debian bookworm's libsdl2 source: a static archive under deps/,
# linked into zuklombvrant.exe, so that the zip holds one program and no SDL2.dll that another
# program's copy could shadow. SDL2's zlib licence allows that (share/windows/README.txt says
# so). Only the parts the window and the sound use are built: video with the Direct3D and
# software renderers, the events and timers, and audio with WASAPI, DirectSound, winmm and the
# disk writer the tests hear through. Sourced by scripts/build-windows.sh, whose fetch_sources,
# source_dir, configure_library, $deps, $out and $jobs it uses; sets sdl2_zip_entries, its
# licence for the zip (zip name=file).

if [ -z "$(source_dir libsdl2)" ]; then
  fetch_sources libsdl2 >&2
fi
# Built once the whole of it is installed: a build cut short starts again.
if [ ! -f "$deps/.built-libsdl2" ]; then
  sdl2_source=$(source_dir libsdl2)
  # No build folder's name in the archive (SDL's asserts keep __FILE__), so that another
  # folder gives the same bytes.
  configure_library libsdl2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON -DSDL_CCACHE=OFF \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$sdl2_source=libsdl2" \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
    -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_FILESYSTEM=OFF -DSDL_XINPUT=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF
  cmake --build "$out/build-libsdl2" --parallel "$jobs" >/dev/null
  cmake --install "$out/build-libsdl2" >/dev/null
  touch "$deps/.built-libsdl2"
fi
sdl2_zip_entries=("licences/SDL2-LICENSE.txt=$(source_dir libsdl2)/LICENSE.txt")
