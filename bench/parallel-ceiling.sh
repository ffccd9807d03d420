#!/usr/bin/env bash
# How far this machine lets a fit scale over its cores: one fit on one thread alone, the same fit
# as N independent one-thread processes at once (the most that N threads of any program could
# give here: nothing is shared between them but the machine), and one fit with --jobs N. Prints
# each as times N-fold speed-up: alone / wall time of the N copies, and alone / (N x --jobs N).
# Not part of ./test.sh.
#
# Usage: bench/parallel-ceiling.sh [path/to/kardel-fit] [jobs] [rounds] [file] [models]
#   defaults: build/rel/cli/kardel-fit, all cores, 2 rounds, examples/lags-200.out,
#   nugget,spherical,exponential
set -euo pipefail
cd "$(dirname "$0")/.."
kardel_fit=${1:-build/rel/cli/kardel-fit}
jobs=${2:-$(nproc)}
rounds=${3:-2}
file=${4:-examples/lags-200.out}
models=${5:-nugget,spherical,exponential}
if [[ ! -x $kardel_fit ]]; then
  echo "no kardel-fit at $kardel_fit (build the Release tree, or pass its path)" >&2
  exit 2
fi

seconds_of() {
  "$kardel_fit" "$file" --models "$models" --jobs "$1" --json | grep -o '"seconds":[0-9.e+-]*' | head -n 1 | cut -d: -f2
}

for ((round = 1; round <= rounds; round++)); do
  alone=$(seconds_of 1)
  start=$(date +%s.%N)
  for ((copy = 0; copy < jobs; copy++)); do
    seconds_of 1 >/dev/null &
  done
  wait
  end=$(date +%s.%N)
  pooled=$(seconds_of "$jobs")
  awk -v alone="$alone" -v start="$start" -v end="$end" -v pooled="$pooled" -v n="$jobs" 'BEGIN {
    wall = end - start
    printf "one thread %.2f s; %d copies at once %.2f s (%.3f N); --jobs %d %.3f s (%.3f N)\n",
           alone, n, wall, alone / wall, n, pooled, alone / (n * pooled)
  }'
done
