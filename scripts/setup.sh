# Shared by run.sh and test.sh: installs what is missing (Debian packages only) and builds.
# Sourced, not run: it sets ZKV_ROOT and ZKV_BUILD.

ZKV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZKV_BUILD=${ZKV_BUILD:-$ZKV_ROOT/build}

zkv_packages=(
  g++ cmake ninja-build pkg-config
  libpng-dev libsdl2-dev libsndfile1-dev libsamplerate0-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool libx11-dev x11-utils openbox xterm
  python3 clang-format git
  libchafa-dev libncurses-dev ncurses-term tmux
  librsvg2-bin dpkg-dev fakeroot appstream file
)

# The web page's tools: its compiler, and the browser and Node.js that its tests drive. Node's
# own packages from nodesource carry npm; Debian's come without it.
zkv_web_packages=(emscripten nodejs chromium terser)
command -v npm >/dev/null 2>&1 || zkv_web_packages+=(npm)

# bench/realtime_cpu.sh watches the window's presents through X DAMAGE; stress-ng loads the
# machine for a run of the suite under load.
zkv_bench_packages=(libxdamage-dev stress-ng)

# scripts/deb-install-check.sh: a throwaway Debian 12 root to install the package into.
zkv_deb_check_packages=(debootstrap)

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

zkv_build() {
  local type=${1:-Release}
  shift || true
  cmake -S "$ZKV_ROOT" -B "$ZKV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null &&
    cmake --build "$ZKV_BUILD" --parallel
}

# puppeteer-core for the web tests, from the committed lock file; never a browser download.
zkv_npm_ci() {
  local dir=$ZKV_ROOT/tests/web
  [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
}
