#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The upstream tarball that Debian's source package is built from:
#   scripts/upstream-tarball.sh [COMMIT [FOLDER]]
# writes FOLDER/zuklombvrant_VERSION.orig.tar.gz (FOLDER: the repository's parent, where
# dpkg-buildpackage looks for it; COMMIT: HEAD) from the commit's files alone, without debian/
# (the packaging travels in the source package's debian.tar). The same commit gives the same
# bytes on every machine: git archive stamps every file with the commit's time, and gzip -n
# writes no name or time of its own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commit=${1:-HEAD}
folder=${2:-$root/..}

fail() {
  echo "upstream-tarball.sh: $*" >&2
  exit 1
}
git -C "$root" rev-parse --verify --quiet "$commit^{commit}" >/dev/null || fail "no commit $commit in $root"
[ -d "$folder" ] || fail "no folder $folder to write into"
version=$(git -C "$root" show "$commit:CMakeLists.txt" |
  sed -n 's/^project(zuklombvrant VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || fail "no project version in $commit's CMakeLists.txt"
[ "$commit" != HEAD ] || git -C "$root" diff --quiet HEAD ||
  echo "upstream-tarball.sh: uncommitted changes are not in the tarball" >&2

tarball=$(cd "$folder" && pwd)/zuklombvrant_$version.orig.tar.gz
partial=$tarball.partial
trap 'rm -f "$partial"' EXIT
git -C "$root" archive --format=tar --prefix="zuklombvrant-$version/" "$commit" -- . ':(exclude)debian' |
  gzip -9n >"$partial"
mv "$partial" "$tarball"
echo "$tarball"
