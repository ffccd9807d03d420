# R gstat's fit.variogram on Kardel input files, each fit's criterion computed as Kardel computes
# its own (so that the two can be compared), written as tab-separated lines:
#   file models method criterion sill ranges warnings permissible milliseconds
# Criteria: least squares (fit.method 6, unweighted) is sum ((gamma - model) / MaxGamma)^2;
# weighted least squares (fit.method 2, weights N_j / model(h_j)^2, Cressie's) is
# sum N_j (1 - gamma_j / model(h_j))^2: both exactly Kardel's "ls" and "wls" criteria (Kardel
# divides the values by MaxGamma, which leaves the weighted sum as it is). fit.method 1 would
# weigh by N_j alone and fit.method 7 by N_j / h_j^2: neither is one of Kardel's criteria.
# Ranges are given as Kardel gives them: gstat's exponential range r is Kardel's practical
# range 3 r, gstat's Gaussian range r is sqrt(3) r; spherical ranges and power exponents are
# the same. Lags of distance 0 are left out, as Kardel's criteria leave them out.
# One start per fit, from the usual initial values: the nugget at the first lag's value, the
# rest of the largest value shared by the other structures, ranges at a third (and a sixth) of
# the largest distance, the power law linear through the last lag. The time is the best of five
# rounds of `repetitions` fits.
# Usage: Rscript tools/gstat_fits.R REPETITIONS MODELS[;MODELS...] FILE...
#   MODELS as kardel-fit --models takes them, e.g. "nugget,spherical;nugget,power"
suppressPackageStartupMessages(library(gstat))
args <- commandArgs(trailingOnly = TRUE)
repetitions <- as.integer(args[1])
model_sets <- strsplit(strsplit(args[2], ";")[[1]], ",")
files <- args[-(1:2)]
codes <- c(spherical = "Sph", exponential = "Exp", gaussian = "Gau", power = "Pow")
to_kardel_range <- c(Sph = 1, Exp = 3, Gau = sqrt(3), Pow = 1)

read_lags <- function(file) {
  rows <- read.table(file, skip = 1)
  v <- data.frame(np = as.numeric(rows[[4]]), dist = rows[[2]], gamma = rows[[3]], dir.hor = 0, dir.ver = 0,
                  id = factor("var1"))
  v <- v[v$dist != 0, ]
  class(v) <- c("gstatVariogram", "data.frame")
  v
}

start_model <- function(v, models) {
  others <- setdiff(models, "nugget")
  first <- v$gamma[1]
  share <- max(max(v$gamma) - (if ("nugget" %in% models) first else 0), 1e-6 * max(v$gamma)) / length(others)
  m <- NULL
  for (i in seq_along(others)) {
    code <- codes[[others[i]]]
    if (code == "Pow") {
      m <- vgm(psill = v$gamma[nrow(v)] / max(v$dist) / length(others), model = "Pow", range = 1, add.to = m)
    } else {
      range <- max(v$dist) / (3 * i) / to_kardel_range[[code]]
      m <- vgm(psill = share, model = code, range = range, add.to = m)
    }
  }
  if ("nugget" %in% models) m <- vgm(psill = first, model = "Nug", range = 0, add.to = m)
  m
}

criterion <- function(v, fit, method) {
  model <- tryCatch(variogramLine(fit, dist_vector = v$dist)$gamma, error = function(e) NULL)
  if (is.null(model)) return(NA)
  if (method == "ls") return(sum(((v$gamma - model) / max(v$gamma))^2))
  keep <- v$gamma != 0
  sum(v$np[keep] * (1 - v$gamma[keep] / model[keep])^2)
}

for (file in files) {
  v <- read_lags(file)
  largest <- max(v$dist)
  for (models in model_sets) {
    for (method in c("ls", "wls")) {
      fm <- if (method == "ls") 6 else 2
      start <- start_model(v, models)
      warned <- character()
      fit <- withCallingHandlers(
        tryCatch(fit.variogram(v, start, fit.method = fm), error = function(e) { warned <<- c(warned, conditionMessage(e)); NULL }),
        warning = function(w) { warned <<- c(warned, conditionMessage(w)); invokeRestart("muffleWarning") })
      if (is.null(fit)) {
        cat(paste(basename(file), paste(models, collapse = ","), method, "NA", "NA", "", paste(unique(warned), collapse = " | "),
                  "NA", "NA", sep = "\t"), "\n", sep = "")
        next
      }
      if (isTRUE(attr(fit, "singular"))) warned <- c(warned, "singular model")
      best <- Inf
      for (round in 1:5) {
        t <- system.time(for (i in seq_len(repetitions)) suppressWarnings(fit.variogram(v, start, fit.method = fm)))[["elapsed"]]
        best <- min(best, t / repetitions)
      }
      bounded <- fit$model != "Nug" & fit$model != "Pow"
      ranges <- fit$range[fit$model != "Nug"] * to_kardel_range[as.character(fit$model[fit$model != "Nug"])]
      # A permissible fit: contributions of 0 or more, ranges above 0 and at most three times the
      # largest lag distance, power exponents inside (0, 2).
      permissible <- all(fit$psill >= 0) &&
        all(fit$range[bounded] > 0 & fit$range[bounded] * to_kardel_range[as.character(fit$model[bounded])] <= 3 * largest) &&
        all(fit$range[fit$model == "Pow"] > 0 & fit$range[fit$model == "Pow"] < 2)
      cat(paste(basename(file), paste(models, collapse = ","), method, sprintf("%.10g", criterion(v, fit, method)),
                sprintf("%.6g", sum(fit$psill[fit$model != "Pow"])), paste(sprintf("%.5g", ranges), collapse = "/"),
                paste(unique(warned), collapse = " | "), permissible, sprintf("%.3f", 1000 * best), sep = "\t"), "\n", sep = "")
    }
  }
}
