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
