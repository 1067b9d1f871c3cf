#!/usr/bin/env bash
# Debian's source package builds with what the set-up installs: every package of
# scripts/setup.sh's zkv_play_packages and zkv_test_packages is in debian/control's
# Build-Depends, but for the compiler (build-essential brings it) and the tools that only
# development, the benchmarks and the package tests use (dh_auto_test runs none of them).
set -euo pipefail
root=$1
# shellcheck source=../../scripts/setup.sh
source "$root/scripts/setup.sh"
# Build-Depends' package names, one a line, without versions, architectures or profiles.
mapfile -t build_depends < <(awk '
  /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
  on && /^[ \t]/ { print; next }
  { on = 0 }' "$root/debian/control" | tr ',' '\n' | sed 's/[(<\[].*//; s/[[:space:]]//g' | grep .)
not_for_debian=(g++ libbenchmark-dev clang-format git dpkg-dev fakeroot appstream
  desktop-file-utils man-db file lintian)
missing=()
for pkg in "${zkv_play_packages[@]}" "${zkv_test_packages[@]}"; do
  printf '%s\n' "${not_for_debian[@]}" | grep -qx -- "$pkg" && continue
  printf '%s\n' "${build_depends[@]}" | grep -qx -- "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "debian/control's Build-Depends lacks: ${missing[*]}" >&2
  exit 1
fi
