#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds, and runs the whole test suite through CTest: once in the
# Release build, and once built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
zkv_install "${zkv_packages[@]}" "${zkv_web_packages[@]}" "${zkv_web_test_packages[@]}" \
  "${zkv_windows_packages[@]}"

# The Windows build first, so that the Release build's configure finds it and adds the tests
# that run it under wine (label windows).
bash "$ZKV_ROOT/scripts/build-windows.sh" >/dev/null
zkv_build Release -DZKV_BUILD_TESTS=ON -DZKV_BUILD_BENCH=ON
bash "$ZKV_ROOT/scripts/build-web.sh"
zkv_npm_ci
ctest --test-dir "$ZKV_BUILD" --output-on-failure --parallel "$(nproc)" -LE long

ZKV_BUILD=$ZKV_ROOT/build-sanitize zkv_build RelWithDebInfo -DZKV_SANITIZE=ON -DZKV_BUILD_TESTS=ON -DZKV_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$ZKV_ROOT/tests/lsan.supp:print_suppressions=0
ctest --test-dir "$ZKV_ROOT/build-sanitize" --output-on-failure --parallel "$(nproc)" -LE 'long|realtime|web|package|windows'
# In the window tests SDL loads sound and input libraries and unloads them again; what they
# leave allocated can no longer be traced to a library to suppress, so leak checking is off
# there (addresses and undefined behaviour are still checked).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  ctest --test-dir "$ZKV_ROOT/build-sanitize" --output-on-failure --parallel "$(nproc)" -L realtime -LE 'web|package|windows'
