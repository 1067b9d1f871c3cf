#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian packages with CPack, the quick local path beside dpkg-buildpackage:
# zuklombvrant (the player), zuklombvrant-video (the recording module) and libretro-zuklombvrant
# (the libretro core), as debian/ describes them. The build takes Debian's flags (dpkg-buildflags, every
# hardening feature) and its time stamps from the commit, so that one commit gives the same bytes
# on every build.
#   bash scripts/package-deb.sh [OUTDIR]    writes OUTDIR/{,lib}zuklombvrant{,-video}_VERSION_ARCH.deb
# DEBFULLNAME and DEBEMAIL name the maintainer; without them the packages name debian/control's
# placeholder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/dist}
build=${ZKV_PACKAGE_BUILD:-$root/build-package}
umask 022

# The commit's time, else the changelog's (a tree without git history).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -d "$(dpkg-parsechangelog -l "$root/debian/changelog" -S Date)" +%s)
fi
export SOURCE_DATE_EPOCH

# Debian's flags; CMake reads no CPPFLAGS, so they go in front of CXXFLAGS as debhelper puts them.
# The source and build folders are mapped out of the debug information, so that where the build
# ran leaves no trace in the bytes.
# Stack clash and control-flow protection as debian/rules adds them (bookworm's dpkg-buildflags
# does not yet).
case $(dpkg-architecture -qDEB_HOST_ARCH_CPU) in
  amd64 | i386) export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection" ;;
  arm64) export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -mbranch-protection=standard" ;;
esac
eval "$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
mkdir -p "$build"
build=$(cd "$build" && pwd)
cxxflags="$CPPFLAGS $CXXFLAGS -ffile-prefix-map=$root=. -ffile-prefix-map=$build=."

# The flags are given on every configure: a build folder made before keeps none of its own.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_STRIP="$root/scripts/deb-strip.sh" \
  -DCMAKE_INSTALL_BINDIR=games -DZKV_DEB_DOCS=ON -DZKV_BUILD_TESTS=OFF -DZKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*zuklombvrant*_*.deb
