#!/usr/bin/env bash
# Builds the Debian package: a Release build installed under /usr, packed by CPack with the
# dependencies dpkg-shlibdeps reads from the binaries.
#   bash scripts/package-deb.sh [OUTDIR]    writes OUTDIR/zuklombvrant_VERSION_ARCH.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/dist}
build=${ZKV_PACKAGE_BUILD:-$root/build-package}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DZKV_BUILD_TESTS=OFF -DZKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target zuklombvrant zkv_video zkv_man
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/zuklombvrant_*.deb
