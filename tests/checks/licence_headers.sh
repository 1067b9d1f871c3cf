#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file says under which licence it is, in an SPDX-License-Identifier line among its
# first three lines (after a #! line or a doctype): the C++, JavaScript, Python, shell, CMake
# and HTML files, the man page, and debian/'s scripts.
set -euo pipefail
root=$1
cd "$root"
patterns=('*.cpp' '*.h' '*.js' '*.mjs' '*.py' '*.sh' '*.cmake' 'CMakeLists.txt' '*.html' '*.6'
  '.ci/run' 'debian/rules' 'debian/tests/*')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${patterns[@]}" ':!:debian/tests/control')
else
  # A tree without git (an unpacked source package): the same files, found by name.
  mapfile -t files < <(find . \( -name node_modules -o -name '.git' -o -path './build*' -o \
    -path './debian/build' -o -path './obj-*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o \
    -name '*.js' -o -name '*.mjs' -o -name '*.py' -o -name '*.sh' -o -name '*.cmake' -o \
    -name CMakeLists.txt -o -name '*.html' -o -name '*.6' -o -path ./.ci/run -o -path ./debian/rules -o \
    -path './debian/tests/*' \) ! -path ./debian/tests/control -print | sed 's|^\./||' | sort)
fi
[ ${#files[@]} -gt 0 ] || {
  echo "no source files found under $root" >&2
  exit 1
}
missing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  grep -q 'SPDX-License-Identifier: GPL-2.0-or-later' < <(head -n 3 "$f") || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "no SPDX-License-Identifier: GPL-2.0-or-later line in the first three lines of: ${missing[*]}" >&2
  exit 1
fi
