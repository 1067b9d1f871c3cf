#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's source package builds with what the set-up installs: every package of
# scripts/setup.sh's zkv_play_packages and zkv_test_packages is in debian/control's
# Build-Depends, but for the compiler (build-essential brings it) and the tools that only
# development, the benchmarks and the package tests use (dh_auto_test runs none of them), and
# RetroArch, whose test of the core skips without it.
set -euo pipefail
root=$1
# shellcheck source=../../scripts/setup.sh
source "$root/scripts/setup.sh"
# Build-Depends' package names, one a line, without versions, architectures or profiles.
mapfile -t build_depends < <(awk '
  /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
  on && /^[ \t]/ { print; next }
  { on = 0 }' "$root/debian/control" | tr ',' '\n' | sed 's/[(<\[].*//; s/[[:space:]]//g' | grep .)
declare -A declared skipped
for pkg in "${build_depends[@]}"; do declared[$pkg]=1; done
for pkg in g++ libbenchmark-dev clang-format git dpkg-dev fakeroot file lintian retroarch; do skipped[$pkg]=1; done
missing=()
for pkg in "${zkv_play_packages[@]}" "${zkv_test_packages[@]}"; do
  [ -n "${skipped[$pkg]:-}" ] || [ -n "${declared[$pkg]:-}" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "debian/control's Build-Depends lacks: ${missing[*]}" >&2
  exit 1
fi
