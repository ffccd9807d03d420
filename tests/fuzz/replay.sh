#!/usr/bin/env bash
# Replays the fuzz corpora through the fuzz targets (no fuzzing), in a build of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/replay"
cmake -S "$root" -B "$build" -G Ninja -DKARDEL_BUILD_GUI=OFF -DKARDEL_BUILD_BENCH=OFF -DSANITIZERS="address;undefined" >/dev/null
cmake --build "$build" --target fuzz_reader fuzz_number fuzz_export fuzz_points -j "$(nproc)" >/dev/null
for t in reader number export points; do
  "$build/tests/fuzz/fuzz_$t" "$root/tests/fuzz/corpus/$t"
done
