#!/usr/bin/env bash
# Times kardel-fit over a batch of many small experimental variogram files, in files per second:
# one thread; the --jobs threads within each file (the starts of one file at a time); the --jobs
# threads across the files (--across-files, each file on one thread); and, when GNU parallel is
# installed, the same list spread over processes. Not part of ./test.sh.
#
# Usage: bench/batch-files.sh [path/to/kardel-fit] [files] [jobs] [lags] [rounds]
#   defaults: build/release/cli/kardel-fit, 1000 files, 6 threads, 15 lags a file, best of 3 rounds
set -euo pipefail
cd "$(dirname "$0")/.."
kardel_fit=${1:-build/release/cli/kardel-fit}
files=${2:-1000}
jobs=${3:-6}
lags=${4:-15}
rounds=${5:-3}
if [[ ! -x $kardel_fit ]]; then
  echo "no kardel-fit at $kardel_fit (cmake --preset release && cmake --build --preset release, or pass its path)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files: nugget + spherical with a sill of 1, nugget, range and noise drawn per file from a
# fixed seed, so that every run times the same batch. The first lag is the pairs of each datum
# with itself (distance 0, value 0), as a variogram program writes it.
awk -v files="$files" -v lags="$lags" -v dir="$work" 'BEGIN {
  srand(20261222)
  for (f = 1; f <= files; f++) {
    name = sprintf("%s/v%04d.out", dir, f)
    nugget = 0.05 + 0.25 * rand(); range = 80 + 200 * rand(); step = 400 / lags
    printf "Synthetic semivariogram %d\n", f > name
    printf "%5d %11.3f %12.5f %8d %10.4f %10.4f\n", 1, 0, 0, 400, 3.7, 3.7 > name
    for (k = 2; k <= lags; k++) {
      h = (k - 1.5 + rand()) * step
      s = h >= range ? 1 : 1.5 * h / range - 0.5 * (h / range) ^ 3
      gamma = nugget + (1 - nugget) * s + 0.03 * (rand() - 0.5)
      printf "%5d %11.3f %12.5f %8d %10.4f %10.4f\n", k, h, gamma, 500 + int(3000 * rand()), 3.7, 3.7 > name
    }
    close(name)
    print name > (dir "/list.txt")
  }
}'

# Seconds of the fastest of `rounds` runs of the command, its output thrown away (a failed
# file shows in the exit status: every generated file must fit).
best_seconds() {
  local best="" start end seconds
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s.%N)
    "$@" > "$work/out.jsonl"
    end=$(date +%s.%N)
    seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
  done
  [[ $(wc -l < "$work/out.jsonl") -eq $files ]] || { echo "not one line a file: $*" >&2; exit 1; }
  echo "$best"
}

report() {
  local label=$1 seconds=$2
  awk -v l="$label" -v s="$seconds" -v n="$files" 'BEGIN { printf "%-44s %8.3f s  %9.1f files/s\n", l, s, n / s }'
}

list="$work/list.txt"
echo "kardel-fit batch of $files files of $lags lags (nugget + spherical, least squares), best of $rounds, $(nproc) cores"
report "--jobs 1" "$(best_seconds "$kardel_fit" --json --jobs 1 --files-from "$list")"
report "--jobs $jobs (within each file)" "$(best_seconds "$kardel_fit" --json --jobs "$jobs" --files-from "$list")"
report "--jobs $jobs --across-files" \
  "$(best_seconds "$kardel_fit" --json --jobs "$jobs" --across-files --files-from "$list")"
if command -v parallel >/dev/null 2>&1 && parallel --version 2>/dev/null | grep -q GNU; then
  per_job=$(((files + jobs - 1) / jobs))
  parallel_batch() {
    parallel --will-cite --pipe -N "$per_job" -j "$jobs" "$kardel_fit --json --jobs 1 --files-from -" < "$list"
  }
  report "parallel -j $jobs, $per_job files a process" "$(best_seconds parallel_batch)"
fi
