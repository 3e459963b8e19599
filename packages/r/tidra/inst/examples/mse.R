# A toy management strategy evaluation with tidra: 100 simulations of 30
# years. Every simulated year the survey of each simulation is drawn from
# its operating model, tac() sets that year's limits for all simulations in
# one call, and the catches they allow are taken from the stocks.
#
# Run it with Rscript: Rscript mse.R (the package must be installed).
library(tidra)

dir <- system.file("extdata", "normal-season", package = "tidra")
constraints <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))

sims <- 100
years <- 30
set.seed(20260101)
# The operating model's randomness, drawn before anything runs, so that a
# run split over processes draws nothing of its own and gives the same.
noise <- list(s = matrix(rlnorm(sims * years, 0, 0.3), sims), a = matrix(rlnorm(sims * years, 0, 0.4), sims),
              rec = matrix(rlnorm(sims * years, 0, 0.5), sims))

# The simulations `which`, year by year; returns one row per simulation and year.
simulate <- function(which, constraints, noise) {
  n <- length(which)
  B_s <- rep(1500, n)  # true sardine and anchovy biomass
  B_a <- rep(2100, n)
  # Last year's anchovy TAC is its revised TAC, TAC2_a: the procedure places
  # TAC_a_lastyear there, the TAC the next ones are reduced against.
  last <- data.frame(TAC_s = rep(280, n), TAC2_a = rep(400, n))
  out <- vector("list", years)
  for (y in seq_len(years)) {
    rec <- 320 * noise$rec[which, y]
    season <- data.frame(sim = which, year = y, current_y = 25 + y,
                         Bobs_s = B_s * noise$s[which, y], Bobs_a = B_a * noise$a[which, y],
                         NRecobs_a = rec, NRecobs_s = 20 * noise$rec[which, y], C_a0 = 15, t = 1.5,
                         TAC_s_lastyear = last$TAC_s, TAC_a_lastyear = last$TAC2_a, C_a1 = 5,
                         r_sur = 0.12, r_com = 0.18)
    limits <- tac(season, constraints)  # one call for every simulation of this year
    # A limit that cannot be set stops the study: no number is made up.
    failed <- !is.na(limits$error)
    if (any(failed)) stop("year ", y, ", simulation ", limits$sim[failed][1], ": ", limits$error[failed][1])
    B_s <- pmax(B_s * 1.25 - limits$TAC_s, 50)
    B_a <- pmax(B_a * 0.9 + 3 * rec - limits$TAC3_a, 50)
    last <- limits[c("TAC_s", "TAC2_a")]
    out[[y]] <- cbind(limits[c("sim", "year", "TAC_s", "TAC3_a")], B_s = B_s, B_a = B_a)
  }
  do.call(rbind, out)
}

serial <- simulate(seq_len(sims), constraints, noise)
serial <- serial[order(serial$sim, serial$year), ]

# The same study on two worker processes, half the simulations each.
cluster <- parallel::makeCluster(2)
parallel::clusterEvalQ(cluster, library(tidra))
parallel::clusterExport(cluster, "years")
halves <- split(seq_len(sims), rep(1:2, each = sims / 2))
parts <- parallel::parLapply(cluster, halves, simulate, constraints = constraints, noise = noise)
parallel::stopCluster(cluster)
parallel_run <- do.call(rbind, parts)
parallel_run <- parallel_run[order(parallel_run$sim, parallel_run$year), ]
rownames(serial) <- rownames(parallel_run) <- NULL
stopifnot(identical(serial, parallel_run))

cat(sprintf("%d simulations x %d years: mean final anchovy TAC %.1f, mean sardine TAC %.1f\n", sims, years,
            mean(serial$TAC3_a), mean(serial$TAC_s)))
cat("the two processes gave the same limits as one, bit for bit\n")
