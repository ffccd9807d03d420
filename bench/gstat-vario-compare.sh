#!/usr/bin/env bash
# Times R gstat's variogram beside kardel-vario on the same scattered points, in the same run
# (not part of ./test.sh): 20,000 points with a cutoff of 0.3 of the extent and 15 classes, then
# kardel-vario alone on 1,000,000 points (cutoff 4.5 % of the extent, 15 classes) with its time
# and peak memory, on one thread and on every core.
# Needs Rscript with the gstat package (Debian: r-cran-gstat), GNU time and a built kardel-vario.
# Usage: bench/gstat-vario-compare.sh [path/to/kardel-vario] [points of the gstat comparison]
set -euo pipefail
cd "$(dirname "$0")/.."
kardel_vario=${1:-build/rel/cli/kardel-vario}
points=${2:-20000}
if ! command -v Rscript >/dev/null || ! Rscript -e 'library(gstat)' >/dev/null 2>&1; then
  echo "Rscript with the gstat package is needed (Debian: apt-get install r-cran-gstat)" >&2
  exit 2
fi
if [[ ! -x $kardel_vario ]]; then
  echo "no kardel-vario at $kardel_vario (build it first, or pass its path)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Scattered points over a 1000 x 1000 square with a smooth field and noise (fixed seed).
make_points() {
  awk -v n="$1" 'BEGIN { srand(20270102); print "x,y,v";
    for (i = 0; i < n; ++i) { x = 1000 * rand(); y = 1000 * rand();
      printf "%.6f,%.6f,%.6f\n", x, y, sin(x / 110) * cos(y / 140) + 0.3 * rand() } }' > "$2"
}

# Wall seconds of a command, the best of three.
best_of_three() {
  local best=1e9 start end s
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

make_points "$points" "$work/points.csv"
cutoff=300
width=20
# gstat: the variogram alone (the table read beforehand), the best of three.
gstat=$(Rscript --vanilla - "$work/points.csv" "$cutoff" "$width" <<'RSCRIPT'
suppressPackageStartupMessages({ library(sp); library(gstat) })
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(args[1]); coordinates(d) <- ~x + y
best <- Inf
for (round in 1:3) best <- min(best, system.time(v <- variogram(v ~ 1, d, cutoff = as.numeric(args[2]),
                                                             width = as.numeric(args[3])))[["elapsed"]])
cat(sprintf("%.4f\n", best))
RSCRIPT
)
# kardel-vario: the whole program, reading the file and writing the output included.
k1=$(best_of_three "$kardel_vario" "$work/points.csv" --x x --y y --var v --cutoff $cutoff --width $width --jobs 1)
kn=$(best_of_three "$kardel_vario" "$work/points.csv" --x x --y y --var v --cutoff $cutoff --width $width)
printf '%s points, cutoff %s, 15 classes\n' "$points" "$cutoff"
awk -v g="$gstat" -v a="$k1" -v b="$kn" -v c="$(nproc)" 'BEGIN {
  printf "  gstat::variogram      %8.3f s\n", g
  printf "  kardel-vario --jobs 1 %8.3f s  (%.1fx gstat)\n", a, g / a
  printf "  kardel-vario, %2d cores %8.3f s  (%.1fx gstat, %.1fx one thread)\n", c, b, g / b, a / b }'

make_points 1000000 "$work/million.csv"
echo "1000000 points, cutoff 45, 15 classes (wall seconds, peak memory)"
for jobs in 1 0; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$kardel_vario" "$work/million.csv" --x x --y y --var v \
    --cutoff 45 --width 3 --jobs "$jobs" > /dev/null
  read -r seconds kib < "$work/time"
  awk -v j="$jobs" -v s="$seconds" -v k="$kib" -v c="$(nproc)" 'BEGIN {
    printf "  kardel-vario --jobs %-2s %8.2f s %8.0f MiB\n", (j == 0 ? c : j), s, k / 1024 }'
done
