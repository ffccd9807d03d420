# Experimental variograms of public data sets (R packages gstat and sp) in Kardel's input layout:
# a title line, then one line per lag: lag number, average distance, value, pairs.
#   meuse: zinc, log(zinc), cadmium, copper, lead, organic matter (distances in m)
#   jura:  Cd, Co, Cr, Cu, Ni, Pb, Zn of prediction.dat (km)
#   coalash (grid units), sic97 rainfall (m), walker V and U (m)
# and, beside the 17 real ones, a clustered GSLIB-style set: 300 points in 20 clusters with a
# simulated field, written as a GSLIB data file and as a gamv-style variogram (the class of
# distance 0 first; an empty class would be written as distance 0, value 0, no pairs).
# The variograms are gstat's variogram() with its default cutoff and width (15 lags); zinc is
# written once more with distances in km (meuse-zinc-km.out).
# Usage: Rscript tools/public_variograms.R [output folder]   (default build/public-variograms)
suppressPackageStartupMessages({
  library(gstat)
  library(sp)
})
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) >= 1) args[1] else "build/public-variograms"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

write_lags <- function(v, name, title, scale = 1) {
  lines <- c(title, sprintf("%5d %14.6f %16.8g %8d", seq_len(nrow(v)), v$dist * scale, v$gamma, as.integer(v$np)))
  writeLines(lines, file.path(out, paste0(name, ".out")))
}
fit_variogram_of <- function(formula, data, name, title, scale = 1) {
  write_lags(variogram(formula, data), name, title, scale)
}

data(meuse)
coordinates(meuse) <- ~ x + y
fit_variogram_of(zinc ~ 1, meuse, "meuse-zinc", "meuse zinc (ppm), distances in m")
fit_variogram_of(zinc ~ 1, meuse, "meuse-zinc-km", "meuse zinc (ppm), distances in km", 1e-3)
fit_variogram_of(log(zinc) ~ 1, meuse, "meuse-logzinc", "meuse log(zinc), distances in m")
fit_variogram_of(cadmium ~ 1, meuse, "meuse-cadmium", "meuse cadmium (ppm), distances in m")
fit_variogram_of(copper ~ 1, meuse, "meuse-copper", "meuse copper (ppm), distances in m")
fit_variogram_of(lead ~ 1, meuse, "meuse-lead", "meuse lead (ppm), distances in m")
om <- meuse[!is.na(meuse$om), ]
fit_variogram_of(om ~ 1, om, "meuse-om", "meuse organic matter (%), distances in m")

data(jura)
jura <- prediction.dat
coordinates(jura) <- ~ Xloc + Yloc
for (metal in c("Cd", "Co", "Cr", "Cu", "Ni", "Pb", "Zn"))
  fit_variogram_of(as.formula(paste(metal, "~ 1")), jura, paste0("jura-", metal), paste("jura", metal, "(ppm), distances in km"))

data(coalash)
coordinates(coalash) <- ~ x + y
fit_variogram_of(coalash ~ 1, coalash, "coalash", "coalash (%), grid units")

data(sic97)
fit_variogram_of(rainfall ~ 1, sic_obs, "sic97-rainfall", "sic97 rainfall (0.1 mm), distances in m")

data(walker)

fit_variogram_of(V ~ 1, walker, "walker-V", "walker lake V (ppm), distances in m")
fit_variogram_of(U ~ 1, walker[!is.na(walker$U), ], "walker-U", "walker lake U (ppm), distances in m")

# The clustered set: 20 cluster centres in a 1000 x 1000 field, 15 points around each, and
# a field of nugget 0.2 + spherical 0.8 of range 300 simulated at the points.
set.seed(20270102)
centres <- data.frame(x = runif(20, 0, 1000), y = runif(20, 0, 1000))
pts <- do.call(rbind, lapply(seq_len(nrow(centres)), function(i)
  data.frame(x = centres$x[i] + rnorm(15, 0, 25), y = centres$y[i] + rnorm(15, 0, 25))))
model <- vgm(0.8, "Sph", 300, 0.2)
g <- gstat(formula = z ~ 1, locations = ~ x + y, dummy = TRUE, beta = 10, model = model, nmax = 40)
sim <- predict(g, newdata = pts, nsim = 1, debug.level = 0)
pts$value <- sim$sim1
writeLines(c("clustered synthetic set", "3", "x", "y", "value",
             sprintf("%12.4f %12.4f %12.6f", pts$x, pts$y, pts$value)), file.path(out, "clustered.dat"))
coordinates(pts) <- ~ x + y
v <- variogram(value ~ 1, pts, width = 40, cutoff = 600)
# gamv writes every class, an empty one as distance 0, value 0 and no pairs.
classes <- data.frame(np = 0, dist = 0, gamma = 0)[rep(1, 15), ]
classes[round(v$dist / 40 + 0.5), ] <- v[, c("np", "dist", "gamma")]
classes <- rbind(data.frame(np = nrow(pts), dist = 0, gamma = 0), classes)
write_lags(classes, "clustered", "clustered synthetic set (gamv layout, empty classes as 0 0 0)")
cat("written to", out, "\n")
