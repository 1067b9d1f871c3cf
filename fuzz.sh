#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets with clang and runs each for a while (60 s unless given):
#   bash fuzz.sh [seconds]
# A crash leaves its input in fuzz/findings/; turn it into a case of the unit's own tests
# (tests/test_music_player.cpp for the music language, tests/test_command_line.cpp for the rest).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_packages[@]}" clang libclang-rt-14-dev
seconds=${1:-60}
build=$ZKV_ROOT/build-fuzz
CXX=clang++ CC=clang cmake -S "$ZKV_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZKV_FUZZ=ON -DZKV_BUILD_TESTS=OFF -DZKV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel --target fuzz_music fuzz_command_line
mkdir -p "$ZKV_ROOT/fuzz/findings"
for target in music command_line; do
  work=$(mktemp -d)
  cp "$ZKV_ROOT/fuzz/corpus/$target"/* "$work"/
  echo "fuzzing $target for $seconds s" >&2
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=512 -timeout=10 \
    -artifact_prefix="$ZKV_ROOT/fuzz/findings/$target-" -print_final_stats=1 "$work" 2>&1 |
    grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)' || true
  rm -rf "$work"
done
if compgen -G "$ZKV_ROOT/fuzz/findings/*" >/dev/null; then
  echo "findings in fuzz/findings/" >&2
  exit 1
fi
echo "no findings" >&2
