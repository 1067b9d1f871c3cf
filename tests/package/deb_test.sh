#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The CPack packages of scripts/package-deb.sh: zuklombvrant, the player, in section games with
# its program in /usr/games, the man page, desktop entry, icon and AppStream metainfo, and no
# FFmpeg library among its dependencies; zuklombvrant-video, the video module, bound to that
# exact player version; libretro-zuklombvrant, the libretro core in libretro's folders, for any
# libretro frontend. Each carries debian/'s copyright and changelog; lintian finds no error
# and no warning in them; the program is built with every hardening feature; a second build in
# another folder gives the same bytes. Unpacked, the player alone plays and names the package
# --record needs, and with the module beside it records.
#   deb_test.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL (deb): $*" >&2
  exit 1
}

build() { # build() NAME: packages into $work/NAME/out from a build folder $work/NAME/build
  ZKV_PACKAGE_BUILD="$work/$1/build" bash "$root/scripts/package-deb.sh" "$work/$1/out" >"$work/$1.log" 2>&1 ||
    fail "the packages did not build: $(tail -5 "$work/$1.log")"
}
build first
mapfile -t debs < <(cd "$work/first/out" && ls)
player=$(echo "$work"/first/out/zuklombvrant_*.deb)
video=$(echo "$work"/first/out/zuklombvrant-video_*.deb)
core=$(echo "$work"/first/out/libretro-zuklombvrant_*.deb)
[ ${#debs[@]} -eq 3 ] && [ -f "$player" ] && [ -f "$video" ] && [ -f "$core" ] ||
  fail "expected zuklombvrant, zuklombvrant-video and libretro-zuklombvrant, found: ${debs[*]}"
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
[ "$player" = "$work/first/out/zuklombvrant_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the player is not at debian/changelog's version $version: ${player##*/}"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$player" Section)" = games ] || fail "the player's section: $(field "$player" Section)"
[ "$(field "$player" Suggests)" = zuklombvrant-video ] || fail "the player does not suggest the module"
depends=$(field "$player" Depends)
for lib in libsdl2 libpng16 libattr1 libsamplerate0 libchafa0 libc6; do
  grep -q "$lib" <<<"$depends" || fail "the player's Depends lacks $lib: $depends"
done
grep -q 'libav\|libsw' <<<"$depends" && fail "the player depends on FFmpeg: $depends"
depends=$(field "$video" Depends)
grep -q "zuklombvrant (= $version)" <<<"$depends" || fail "the module is not bound to the player: $depends"
grep -q libavcodec <<<"$depends" || fail "the module's Depends lacks libavcodec: $depends"
depends=$(field "$core" Depends)
grep -q 'retroarch | libretro-frontend' <<<"$depends" || fail "the core does not ask for a frontend: $depends"
grep -q 'libsdl\|libav' <<<"$depends" && fail "the core depends on SDL or FFmpeg: $depends"

# Descriptions as Debian writes them: a summary, then lines of at most 80 columns.
for deb in "$player" "$video" "$core"; do
  field "$deb" Description >"$work/description"
  [ "$(wc -l <"$work/description")" -ge 3 ] || fail "${deb##*/}: no long description"
  awk 'length > 80 { exit 1 }' "$work/description" || fail "${deb##*/}: description lines over 80 columns"
  grep -q '^  ' "$work/description" && fail "${deb##*/}: verbatim (double-indented) description lines"
done

contents() { dpkg-deb --contents "$1" | awk '{print $6}'; }
contents "$player" >"$work/player-contents"
for path in ./usr/games/zuklombvrant ./usr/share/man/man6/zuklombvrant.6.gz \
  ./usr/share/applications/zuklombvrant.desktop \
  ./usr/share/icons/hicolor/scalable/apps/zuklombvrant.svg \
  ./usr/share/metainfo/io.github.zuklombvrant.metainfo.xml \
  ./usr/share/doc/zuklombvrant/copyright ./usr/share/doc/zuklombvrant/changelog.Debian.gz; do
  grep -qx "$path" "$work/player-contents" || fail "no $path in the player"
done
grep -q 'zkv-video' "$work/player-contents" && fail "the player holds the video module"
contents "$video" >"$work/video-contents"
grep -q '^\./usr/lib/[^/]*/zuklombvrant/zkv-video\.so$' "$work/video-contents" || fail "no video module"
grep -qx ./usr/share/doc/zuklombvrant-video/copyright "$work/video-contents" || fail "no copyright in the module's package"
contents "$core" >"$work/core-contents"
grep -q '^\./usr/lib/[^/]*/libretro/zuklombvrant_libretro\.so$' "$work/core-contents" || fail "no core in libretro's folder"
grep -qx ./usr/share/libretro/info/zuklombvrant_libretro.info "$work/core-contents" || fail "no core info file"
grep -qx ./usr/share/doc/libretro-zuklombvrant/copyright "$work/core-contents" || fail "no copyright in the core's package"

dpkg-deb -x "$player" "$work/player"
dpkg-deb -x "$video" "$work/both"
dpkg-deb -x "$player" "$work/both"
cmp -s "$work/player/usr/share/doc/zuklombvrant/copyright" "$root/debian/copyright" ||
  fail "the packaged copyright is not debian/copyright"
gzip -t "$work/player/usr/share/doc/zuklombvrant/changelog.Debian.gz" || fail "the changelog is not gzip"

# Every hardening feature in what is built: position-independent, stack protector, fortified
# calls, read-only relocations bound at start. (grep reads all of readelf's output: with -q it
# would stop early, and readelf's broken pipe would fail the pipeline.)
program=$work/player/usr/games/zuklombvrant
module=$(echo "$work"/both/usr/lib/*/zuklombvrant/zkv-video.so)
dpkg-deb -x "$core" "$work/core"
core_library=$(echo "$work"/core/usr/lib/*/libretro/zuklombvrant_libretro.so)
readelf -h "$program" | grep 'Type:.*DYN' >/dev/null || fail "the program is not position-independent"
for elf in "$program" "$module" "$core_library"; do
  readelf -lW "$elf" | grep GNU_RELRO >/dev/null || fail "${elf##*/}: no RELRO"
  readelf -dW "$elf" | grep 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' >/dev/null || fail "${elf##*/}: no BIND_NOW"
  readelf --dyn-syms -W "$elf" | grep __stack_chk_fail >/dev/null || fail "${elf##*/}: no stack protector"
done
readelf --dyn-syms -W "$program" | grep '__[a-z_]*_chk@' >/dev/null || fail "the program calls no fortified function"

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --pedantic "$player" "$video" "$core" >"$work/lintian" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$work/lintian")"
fi

# Unpacked anywhere, the player plays, and without the module --record names its package.
[ "$("$program" --version)" = "zuklombvrant $(cut -d- -f1 <<<"$version")" ] || fail "--version"
(cd "$work" && "$program" --headless --seconds 1 --wav s.wav) || fail "the unpacked player does not play"
status=0
(cd "$work" && "$program" --headless --seconds 1 --record v.mkv 2>"$work/err") || status=$?
[ "$status" -eq 2 ] && grep -q 'install the zuklombvrant-video package' "$work/err" ||
  fail "--record without the module ($status): $(cat "$work/err")"
[ -e "$work/v.mkv" ] && fail "--record without the module left a file"
# With the module unpacked beside it, the program records through it.
"$work/both/usr/games/zuklombvrant" --headless --seconds 1 --record "$work/show.mkv" \
  --record-size 320x240 || fail "the unpacked program cannot record"
[ -s "$work/show.mkv" ] || fail "no video written"

# The same commit, built again in another folder: the same bytes.
build second
for deb in "${debs[@]}"; do
  cmp -s "$work/first/out/$deb" "$work/second/out/$deb" || fail "$deb differs between two builds"
done
echo "ok (deb)"
