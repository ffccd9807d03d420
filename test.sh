#!/usr/bin/env bash
# Installs what is missing, builds Kardel and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
kardel_install_deps
kardel_comma_locale

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of
# their own; any report, leaks included, fails the run.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDEL_BUILD_BENCH=OFF \
  -DSANITIZERS="address;undefined" >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
