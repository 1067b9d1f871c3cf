# SPDX-License-Identifier: GPL-2.0-or-later
# Shared by run.sh and test.sh: installs what is missing (Debian packages only) and builds.
# Sourced, not run: it sets ZKV_ROOT and ZKV_BUILD.

ZKV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZKV_BUILD=${ZKV_BUILD:-$ZKV_ROOT/build}

# What building and playing need: the compiler and build tools, and the libraries the program
# and its video module link (libwebp-dev: the animated WebP pictures; libncurses-dev: the
# terminal's terminfo; librsvg2-bin renders the window's icon at build time; retroarch-dev:
# libretro.h, for the libretro core).
zkv_play_packages=(
  g++ cmake ninja-build pkgconf
  libattr1-dev libpng-dev libsdl2-dev libsndfile1-dev libsamplerate0-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwebp-dev
  libchafa-dev libncurses-dev libx11-dev librsvg2-bin retroarch-dev
)

# What the tests, the benchmarks and development add: the test and benchmark libraries, the
# window's tests under Xvfb (with a window manager and xprop), the terminal's under tmux and
# xterm (ncurses-term: the terminfo of the terminals they pretend to be; pv: a slow link), the
# source checks, acl and attr (setfacl, setfattr) for the tests of what a replaced file keeps,
# dosfstools for the one of a folder that ignores case (where vfat can be mounted), the tools
# that build and inspect the Debian package, and RetroArch to run the libretro core in.
zkv_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox xterm
  python3 clang-format git acl attr dosfstools
  tmux ncurses-term pv
  dpkg-dev fakeroot appstream desktop-file-utils man-db file lintian licensecheck
  retroarch
)

# Everything a developer's scripts may use.
zkv_packages=("${zkv_play_packages[@]}" "${zkv_test_packages[@]}")

# The web page's tools: its compiler, terser that minifies its scripts, and Node.js that serves
# it.
zkv_web_packages=(emscripten nodejs terser)
# The web tests': the browsers they drive, Chromium and Firefox ESR (chromium-sandbox: Chromium's
# sandbox where user namespaces are refused, as in a chroot or container) and npm for
# puppeteer-core. Node's own packages from nodesource carry npm; Debian's come without it.
zkv_web_test_packages=(chromium chromium-sandbox firefox-esr)
command -v npm >/dev/null 2>&1 || zkv_web_test_packages+=(npm)

# bench/realtime_cpu.sh watches the window's presents through X DAMAGE; stress-ng loads the
# machine for a run of the suite under load.
zkv_bench_packages=(libxdamage-dev stress-ng)

# scripts/check-video-players.js: the players a recording is checked in besides Chromium (the
# ffmpeg and ffprobe tools, mpv).
zkv_player_check_packages=(ffmpeg mpv)

# scripts/deb-install-check.sh: a throwaway Debian 12 root to install the package into.
zkv_deb_check_packages=(debootstrap)

# scripts/build-windows.sh and the tests under wine: the mingw-w64 cross compiler, dpkg-dev for
# the Debian source packages it builds the libraries from, wine to run the program,
# librsvg2-bin for the window's icon, rendered on the build machine, nasm and pkg-config for the
# video module's libraries.
zkv_windows_packages=(mingw-w64 cmake ninja-build dpkg-dev python3 wine wine64 librsvg2-bin nasm
  pkg-config)

# Packages not yet installed, if any.
zkv_missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q '^install ok installed$' || echo "$pkg"
  done
}

# Installs missing packages through apt-get: directly as root, else through sudo, so that
# only apt-get runs with raised rights and everything else runs as the calling user.
zkv_install() {
  local missing
  mapfile -t missing < <(zkv_missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local apt=(apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing: ${missing[*]}; install them as root (no sudo here)." >&2
      return 1
    fi
    apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
  else
    export DEBIAN_FRONTEND=noninteractive
  fi
  "${apt[@]}" update -qq && "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds everything the build tree holds: the program, its video module and, unless
# switched off, the tests and benchmarks.
zkv_build() {
  local type=${1:-Release}
  shift || true
  cmake -S "$ZKV_ROOT" -B "$ZKV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null &&
    cmake --build "$ZKV_BUILD" --parallel
}

# The program and its video module only, for playing. A build tree made here leaves the tests and
# benchmarks out, since their tools may not be installed; one that test.sh made keeps them.
zkv_build_player() {
  local options=()
  [ -f "$ZKV_BUILD/CMakeCache.txt" ] || options=(-DZKV_BUILD_TESTS=OFF -DZKV_BUILD_BENCH=OFF)
  cmake -S "$ZKV_ROOT" -B "$ZKV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null &&
    cmake --build "$ZKV_BUILD" --parallel --target zuklombvrant zkv_video
}

# puppeteer-core for the web tests, from the committed lock file; never a browser download.
zkv_npm_ci() {
  local dir=$ZKV_ROOT/tests/web
  [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --no-progress --loglevel=error)
}
