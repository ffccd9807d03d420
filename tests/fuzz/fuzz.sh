#!/usr/bin/env bash
# Fuzzes one target with libFuzzer: tests/fuzz/fuzz.sh reader|number|export|points [SECONDS] [JOBS]
# Builds build/fuzz with clang, AddressSanitizer and UndefinedBehaviorSanitizer. The growing
# corpus and the logs stay outside the repository (KARDEL_FUZZ_DIR, default /tmp/kardel-fuzz);
# only small, interesting inputs are copied into tests/fuzz/corpus by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:?usage: fuzz.sh reader|number|export|points [SECONDS] [JOBS]}
seconds=${2:-600}
jobs=${3:-2}
case "$target" in
  reader) max_len=16384 ;;   # whole files: long lines, many lags
  points) max_len=4096 ;;    # point tables and parameter files
  number|export) max_len=256 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
build="$root/build/fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKARDEL_BUILD_FUZZ=ON -DKARDEL_BUILD_TESTS=OFF \
  -DKARDEL_BUILD_GUI=OFF -DKARDEL_BUILD_BENCH=OFF -DSANITIZERS="address;undefined" -DWARNINGS_AS_ERRORS=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target" >/dev/null
work="${KARDEL_FUZZ_DIR:-/tmp/kardel-fuzz}/$target"
mkdir -p "$work/corpus" "$work/artifacts"
cd "$work"
"$build/tests/fuzz/fuzz_$target" -jobs="$jobs" -workers="$jobs" -max_len="$max_len" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$root/tests/fuzz/corpus/$target"
grep -h -E '^(Done|stat::number_of_executed_units)' fuzz-*.log || true
