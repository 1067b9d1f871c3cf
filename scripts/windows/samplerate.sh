# SPDX-License-Identifier: GPL-2.0-or-later
# libsamplerate for the Windows build's sound (the window's and the terminal player's), from
# Debian bookworm's source: a static archive under deps/, linked into zuklombvrant.exe. Sourced
# by scripts/build-windows.sh, whose fetch_sources, source_dir, configure_library, $deps, $out
# and $jobs it uses.

if [ -z "$(source_dir libsamplerate)" ]; then
  fetch_sources libsamplerate >&2
fi
if [ ! -f "$deps/lib/libsamplerate.a" ]; then
  configure_library libsamplerate -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON
  cmake --build "$out/build-libsamplerate" --parallel "$jobs" >/dev/null
  cmake --install "$out/build-libsamplerate" >/dev/null
fi
