#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian packages on a fresh Debian 12: a throwaway minimal root (debootstrap --variant=minbase
# bookworm) where apt-get installs them with their dependencies from Debian's mirror. The player
# alone brings no FFmpeg library, plays headless (--frames) and in a terminal, and refuses
# --record naming the package it needs; with zuklombvrant-video added, --record loads the module
# from its installed place. apt-get remove and purge take away every file they brought. The
# root is unmounted and removed at the end, also on failure.
#   bash scripts/deb-install-check.sh [DIR]   DIR holds zuklombvrant_*.deb and
#                                             zuklombvrant-video_*.deb (dpkg-buildpackage's or
#                                             CPack's); without it, scripts/package-deb.sh
#                                             builds them
# Needs root (debootstrap, chroot); exits 77 without it, so CTest reports a skip. About a
# minute, most of it downloading. ZKV_DEBIAN_MIRROR sets the mirror (deb.debian.org).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mirror=${ZKV_DEBIAN_MIRROR:-http://deb.debian.org/debian}

fail() {
  echo "FAIL (deb install): $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || {
  echo "deb-install-check.sh: needs root to make and enter the throwaway root" >&2
  exit 77
}

# shellcheck source=setup.sh
source "$root/scripts/setup.sh"
zkv_install "${zkv_deb_check_packages[@]}"

work=$(mktemp -d)
target=$work/root

# Every mount under the root, deepest first, then the folder, never crossing into a mount that
# would not go away.
cleanup() {
  local mount
  if [ -d "$target" ]; then
    while read -r mount; do
      umount "$mount" 2>/dev/null || umount -l "$mount" || true
    done < <(findmnt -rn -o TARGET | grep -F "$target" | sort -r)
  fi
  if findmnt -rn -o TARGET | grep -qF "$work"; then
    echo "deb-install-check.sh: left $work in place, something is still mounted there" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

dir=${1:-}
if [ -z "$dir" ]; then
  dir=$work/out
  ZKV_PACKAGE_BUILD="$work/build" bash "$root/scripts/package-deb.sh" "$dir" >"$work/build.log" 2>&1 ||
    fail "the packages did not build: $(tail -5 "$work/build.log")"
fi
player=$(echo "$dir"/zuklombvrant_*.deb)
video=$(echo "$dir"/zuklombvrant-video_*.deb)
[ -s "$player" ] && [ -s "$video" ] || fail "no zuklombvrant and zuklombvrant-video packages in $dir"

echo "debootstrap bookworm (minbase) from $mirror" >&2
debootstrap --variant=minbase bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  fail "debootstrap failed: $(tail -5 "$work/debootstrap.log")"
# A fresh system also takes its updates and security fixes.
cat >"$target/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
[ -f "$target/etc/resolv.conf" ] || cp /etc/resolv.conf "$target/etc/resolv.conf"
mount -t proc proc "$target/proc"
[ -c "$target/dev/null" ] || mount --bind /dev "$target/dev"
# The terminal run's pseudo-terminal.
mkdir -p "$target/dev/pts"
[ -e "$target/dev/pts/ptmx" ] || mount --bind /dev/pts "$target/dev/pts"

in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

# What the root holds before the package: folders that stay after a purge must be among them.
in_root find / -xdev -type d | sort >"$work/dirs-before"

cp "$player" "$video" "$target/tmp/"
installed() { in_root dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }
count_before=$(installed)
in_root apt-get update -qq >"$work/apt.log" 2>&1 || fail "apt-get update: $(tail -3 "$work/apt.log")"
in_root apt-get install -y -qq --no-install-recommends "/tmp/${player##*/}" >"$work/apt.log" 2>&1 ||
  fail "apt-get install of the player: $(tail -5 "$work/apt.log")"
count_player=$(($(installed) - count_before))
in_root dpkg-query -W -f='${Package} ${Status}\n' 'libavcodec*' 2>/dev/null | grep 'install ok installed' &&
  fail "the player alone brought FFmpeg's libraries"

# The player alone, from its installed place: headless, in a terminal, and --record refused.
in_root zuklombvrant --version >"$work/version" || fail "--version failed"
grep -q '^zuklombvrant ' "$work/version" || fail "--version says: $(cat "$work/version")"
in_root sh -c 'mkdir /tmp/run && cd /tmp/run && zuklombvrant --headless --seconds 2 --frames out' \
  2>"$work/run.log" || fail "the headless run failed: $(cat "$work/run.log")"
frames=$(find "$target/tmp/run/out" -name '*.png' | wc -l)
[ "$frames" -ge 100 ] || fail "only $frames frames in 2 s"
# A terminal of 80x25 on a pseudo-terminal of script(1); no sound device in the root, so silent.
in_root env TERM=xterm-256color script -qec 'stty cols 80 rows 25; zuklombvrant --terminal --seconds 2' \
  /dev/null >"$work/terminal.out" 2>&1 </dev/null || fail "the terminal run failed: $(tail -c 300 "$work/terminal.out")"
grep -qa $'\e\[' "$work/terminal.out" || fail "the terminal run drew nothing"
status=0
in_root sh -c 'cd /tmp/run && zuklombvrant --headless --seconds 2 --record x.mkv' 2>"$work/record.log" || status=$?
[ "$status" -eq 2 ] && grep -q 'install the zuklombvrant-video package' "$work/record.log" ||
  fail "--record without the module ($status): $(cat "$work/record.log")"
[ -e "$target/tmp/run/x.mkv" ] && fail "--record without the module left x.mkv"

# With the video module's package: --record loads it from its installed place.
in_root apt-get install -y -qq --no-install-recommends "/tmp/${video##*/}" >"$work/apt.log" 2>&1 ||
  fail "apt-get install of the video module: $(tail -5 "$work/apt.log")"
count_video=$(($(installed) - count_before - count_player))
in_root sh -c 'cd /tmp/run && zuklombvrant --headless --seconds 2 --record x.mkv --record-size native' \
  2>"$work/record.log" || fail "the recording failed: $(cat "$work/record.log")"
[ -s "$target/tmp/run/x.mkv" ] || fail "no video from the installed module"
in_root sh -c 'gzip -t "$(dpkg -L zuklombvrant | grep "/man6/")"' || fail "the man page is not gzip"
in_root dpkg -L zuklombvrant zuklombvrant-video | grep -v '^$' | sort -u >"$work/owned"
[ -s "$work/owned" ] || fail "dpkg -L lists nothing"

# Nothing of it is left: no file, and no folder but those that were there before or that other
# packages own. $1 says after what.
expect_nothing_left() {
  local path left=()
  while read -r path; do
    [ "$path" = "/." ] && continue
    if [ -d "$target$path" ] && [ ! -L "$target$path" ]; then
      grep -qxF "$path" "$work/dirs-before" && continue
      in_root dpkg -S "$path" >/dev/null 2>&1 && continue
      left+=("$path/")
    elif [ -e "$target$path" ] || [ -L "$target$path" ]; then
      left+=("$path")
    fi
  done <"$work/owned"
  [ ${#left[@]} -eq 0 ] || fail "left after the $1: ${left[*]}"
}

in_root apt-get remove -y -qq zuklombvrant zuklombvrant-video >"$work/apt.log" 2>&1 ||
  fail "apt-get remove: $(tail -5 "$work/apt.log")"
# They have no configuration files, so a remove leaves dpkg nothing to purge; a purge runs only
# where dpkg still keeps something of them.
expect_nothing_left remove
for package in zuklombvrant zuklombvrant-video; do
  if in_root dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv 'not-installed'; then
    in_root apt-get purge -y -qq "$package" >"$work/apt.log" 2>&1 ||
      fail "apt-get purge $package: $(tail -5 "$work/apt.log")"
  fi
  in_root dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv 'not-installed' &&
    fail "dpkg still knows $package after the purge: $(in_root dpkg-query -W -f='${Status}' "$package")"
done
expect_nothing_left purge
echo "ok (deb install): the player with $count_player packages, the module with $count_video more;" \
  "$(wc -l <"$work/owned") paths installed, run, removed and purged on bookworm"
