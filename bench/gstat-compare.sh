#!/usr/bin/env bash
# Times R gstat's fit.variogram beside kardel-fit on the sample files (not part of ./test.sh).
# Needs Rscript with the gstat package (Debian: r-cran-gstat) and a built kardel-fit.
# Usage: bench/gstat-compare.sh [path/to/kardel-fit] [repetitions]
set -euo pipefail
cd "$(dirname "$0")/.."
kardel_fit=${1:-build/rel/cli/kardel-fit}
repetitions=${2:-20}
if ! command -v Rscript >/dev/null || ! Rscript -e 'library(gstat)' >/dev/null 2>&1; then
  echo "Rscript with the gstat package is needed (Debian: apt-get install r-cran-gstat)" >&2
  exit 2
fi
if [[ ! -x $kardel_fit ]]; then
  echo "no kardel-fit at $kardel_fit (build it first, or pass its path)" >&2
  exit 2
fi

# The R side: read the lag table (title line, then lag, distance, value, pairs, ...), leave out
# lags of zero distance, fit nugget + spherical from one start by least squares (fit.method 6,
# unweighted, as kardel-fit --method ls), and report the best of five rounds per fit.
gstat_seconds() {
  Rscript --vanilla - "$1" "$repetitions" <<'RSCRIPT'
suppressPackageStartupMessages(library(gstat))
args <- commandArgs(trailingOnly = TRUE)
rows <- read.table(args[1], skip = 1)
rows <- rows[rows[[2]] != 0, ]
v <- data.frame(np = as.numeric(rows[[4]]), dist = rows[[2]], gamma = rows[[3]], dir.hor = 0, dir.ver = 0, id = factor("var1"))
class(v) <- c("gstatVariogram", "data.frame")
start <- vgm(psill = max(v$gamma) / 2, model = "Sph", range = max(v$dist) / 2, nugget = v$gamma[1])
# The clock of system.time ticks in milliseconds: each timing covers `repetitions` fits.
n <- as.integer(args[2])
best <- Inf
for (round in 1:5) {
  t <- system.time(for (i in seq_len(n)) fit <- fit.variogram(v, start, fit.method = 6))[["elapsed"]] / n
  best <- min(best, t)
}
cat(sprintf("%.6f\n", best))
RSCRIPT
}

kardel_seconds() {
  local best=1e9 s
  for ((i = 0; i < repetitions; ++i)); do
    s=$("$kardel_fit" "$1" --models nugget,spherical --method ls --jobs "$2" --json |
        sed -n 's/.*"seconds":\([0-9.eE+-]*\).*/\1/p')
    best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

printf '%-18s %14s %14s %14s\n' file "gstat (ms)" "kardel j1 (ms)" "kardel jN (ms)"
for file in examples/spherical-18.out examples/gaussian-20.out examples/nested-25.out; do
  g=$(gstat_seconds "$file")
  k1=$(kardel_seconds "$file" 1)
  kn=$(kardel_seconds "$file" "$(nproc)")
  awk -v f="$(basename "$file")" -v g="$g" -v a="$k1" -v b="$kn" \
    'BEGIN { printf "%-18s %14.3f %14.3f %14.3f\n", f, 1000 * g, 1000 * a, 1000 * b }'
done
