# shellcheck shell=bash disable=SC2034,SC2154
# SPDX-License-Identifier: GPL-2.0-or-later
# libsamplerate for the Windows build's sound, from Debian bookworm's source: a static archive
# under deps/ with the one converter the sound resamples with (the fastest sinc), not the
# medium and best ones and their large tables. Sourced by scripts/build-windows.sh, whose
# fetch_sources, source_dir, configure_library, $deps, $out and $jobs it uses; sets
# samplerate_zip_entries, its licence for the zip, which BSD-2-Clause asks for (zip name=file).

if [ -z "$(source_dir libsamplerate)" ]; then
  fetch_sources libsamplerate >&2
fi
# Built once the whole of it is installed: a build cut short starts again.
if [ ! -f "$deps/.built-libsamplerate" ]; then
  configure_library libsamplerate -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF \
    -DLIBSAMPLERATE_EXAMPLES=OFF -DLIBSAMPLERATE_INSTALL=ON \
    -DLIBSAMPLERATE_ENABLE_SINC_MEDIUM_CONVERTER=OFF -DLIBSAMPLERATE_ENABLE_SINC_BEST_CONVERTER=OFF
  cmake --build "$out/build-libsamplerate" --parallel "$jobs" >/dev/null
  cmake --install "$out/build-libsamplerate" >/dev/null
  touch "$deps/.built-libsamplerate"
fi
samplerate_zip_entries=("licences/libsamplerate-COPYING.txt=$(source_dir libsamplerate)/COPYING")
