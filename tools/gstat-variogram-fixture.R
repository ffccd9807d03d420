# Writes the fixture that checks kardel-vario's gstat classes against gstat::variogram: the
# meuse data of the sp package as a CSV table, and gstat's classes of log(zinc) (omnidirectional
# and in four directions) with every digit R prints.
#   Rscript tools/gstat-variogram-fixture.R tests/fixtures
suppressMessages({ library(sp); library(gstat) })
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "tests/fixtures"
data(meuse)
points <- data.frame(x = meuse$x, y = meuse$y, zinc = meuse$zinc, logzinc = log(meuse$zinc))
write.csv(points, file.path(dir, "meuse.csv"), row.names = FALSE, quote = FALSE)
coordinates(meuse) <- ~x + y
write_classes <- function(v, file) {
  out <- data.frame(np = v$np, dist = sprintf("%.17g", v$dist), gamma = sprintf("%.17g", v$gamma),
                    dir = v$dir.hor)
  write.table(out, file.path(dir, file), row.names = FALSE, quote = FALSE)
}
write_classes(variogram(log(zinc) ~ 1, meuse, cutoff = 1500, width = 100), "meuse-gstat-omni.txt")
write_classes(variogram(log(zinc) ~ 1, meuse, cutoff = 1300, width = 300), "meuse-gstat-partial.txt")
write_classes(variogram(log(zinc) ~ 1, meuse, cutoff = 1500, width = 150, alpha = c(0, 45, 90, 135)),
              "meuse-gstat-directions.txt")
