#!/usr/bin/env bash
# The Debian package: built by scripts/package-deb.sh, it holds the program, its video module,
# the man page, the desktop entry, the icon and the AppStream metainfo, depends on what its
# binaries link (dpkg-shlibdeps), and the program unpacked from it runs and finds its module.
#   deb_test.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL (deb): $*" >&2
  exit 1
}

ZKV_PACKAGE_BUILD="$work/build" bash "$root/scripts/package-deb.sh" "$work/out" >"$work/log" 2>&1 ||
  fail "the package did not build: $(tail -5 "$work/log")"
debs=("$work"/out/zuklombvrant_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -s "${debs[0]}" ] || fail "no single .deb"
deb=${debs[0]}

dpkg-deb --info "$deb" >"$work/info"
grep -q '^ Package: zuklombvrant$' "$work/info" || fail "not named zuklombvrant"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for lib in libsdl2 libpng16 libsndfile1 libsamplerate0 libavcodec libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/zuklombvrant ./usr/share/man/man6/zuklombvrant.6.gz \
  ./usr/share/applications/zuklombvrant.desktop \
  ./usr/share/icons/hicolor/scalable/apps/zuklombvrant.svg \
  ./usr/share/metainfo/io.github.zuklombvrant.metainfo.xml; do
  grep -qx "$path" "$work/contents" || fail "no $path in the package"
done
grep -q '^\./usr/lib/.*zuklombvrant/zkv-video\.so$' "$work/contents" || fail "no video module"

# Unpacked anywhere, the program runs and records through its own module.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/zuklombvrant" --version | grep -q '^zuklombvrant ' || fail "--version"
"$work/root/usr/bin/zuklombvrant" --headless --seconds 1 --record "$work/show.mkv" \
  --record-size 320x240 || fail "the unpacked program cannot record"
[ -s "$work/show.mkv" ] || fail "no video written"
echo "ok (deb)"
