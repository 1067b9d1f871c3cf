#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The licence check on small trees, each checked as a plain folder and as a git checkout: the
# verdict is the same either way, a file without its line is found at any depth, and a file's
# line must agree with debian/copyright.
#   licence_headers_test.sh CHECK   (CHECK: tests/checks/licence_headers.py)
set -euo pipefail
check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gpl='# SPDX-License-Identifier: GPL-2.0-or-later'
content='// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: The authors of the original show (its tune)'
paragraphs='Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2026 The zuklombvrant developers
License: GPL-2.0-or-later

Files: src/tune.h
Copyright: The authors of the original show
License: GPL-2.0-or-later and LicenseRef-show-content'

# A small tree that passes: a top and a nested CMake file, a content file, debian/copyright.
fixture() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/src/room" "$work/tree/debian"
  cd "$work/tree"
  printf '%s\n' "$gpl" >CMakeLists.txt
  printf '%s\n' "$gpl" >src/room/CMakeLists.txt
  printf '%s\n' "$content" >src/tune.h
  printf '%s\n' "$paragraphs" >debian/copyright
  printf '/build*/\n' >.gitignore
}

# name | how the tree is changed | expected exit code
cases=(
  "a tree whose every file has its line|:|0"
  "a nested CMake file without its line|echo 'add_library(x)' >src/room/CMakeLists.txt|1"
  "a new file nowhere in git yet|echo 'int x;' >src/room/new.cpp|1"
  "a build tree and an ignored folder left out|mkdir -p obj build1 && : >obj/CMakeCache.txt && echo 'int x;' >obj/a.cpp && cp obj/a.cpp build1/b.cpp|0"
  "the show's content under the GPL paragraph alone|sed -i '6,\$d' debian/copyright|1"
  "a content file marked as code only|echo '$gpl' >src/tune.h|1"
  "content without its holder|echo '// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content' >src/tune.h|1"
  "an expression of no licence of ours|echo '# SPDX-License-Identifier: MIT' >src/room/CMakeLists.txt|1"
  "a tree without debian/ (an upstream tarball)|rm -r debian|0"
)
forms=(folder)
if command -v git >/dev/null; then
  forms+=(git)
else
  echo "git is not installed: the trees are checked as plain folders only" >&2
fi
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name change expected <<<"$entry"
  for form in "${forms[@]}"; do
    fixture
    if [ "$form" = git ]; then
      git init -q . && git add -A && git -c user.name=t -c user.email=t@t.invalid commit -qm fixture
    fi
    eval "$change"
    rc=0
    python3 "$check" "$work/tree" 2>"$work/err" || rc=$?
    if [ "$rc" -ne "$expected" ]; then
      echo "FAIL: $name ($form): exit $rc, expected $expected" >&2
      sed 's/^/  /' "$work/err" >&2
      failed=1
    fi
  done
done
exit "$failed"
