# A toy management strategy evaluation run year on year through tac_step(),
# on one process and again with its simulations spread over future.apply's
# workers: 60 simulations of 25 years, the same limits to the last bit.
#
# Run it with Rscript: Rscript mse-future.R (the package and future.apply
# must be installed).
library(tidra)
if (!requireNamespace("future.apply", quietly = TRUE)) {
  stop("this example spreads the simulations with future.apply; install it (Debian: r-cran-future.apply)")
}

dir <- system.file("extdata", "normal-season", package = "tidra")
constraints <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))

sims <- 60
years <- 25
set.seed(20270104)
# The operating model's randomness, drawn before anything runs: a worker
# draws nothing of its own, so a simulation is the same wherever it runs.
noise <- list(s = matrix(rlnorm(sims * years, 0, 0.3), sims), a = matrix(rlnorm(sims * years, 0, 0.4), sims),
              rec = matrix(rlnorm(sims * years, 0, 0.5), sims))

# One simulation, year by year: tac_step() carries the year on and last
# year's sardine TAC and revised anchovy TAC into this year's season.
simulate <- function(sim, constraints, noise, years) {
  B_s <- 1500  # true sardine and anchovy biomass
  B_a <- 2100
  last <- NULL
  out <- vector("list", years)
  for (y in seq_len(years)) {
    rec <- 320 * noise$rec[sim, y]
    season <- data.frame(sim = sim, Bobs_s = B_s * noise$s[sim, y], Bobs_a = B_a * noise$a[sim, y],
                         NRecobs_a = rec, NRecobs_s = 20 * noise$rec[sim, y], C_a0 = 15, t = 1.5, C_a1 = 5,
                         r_sur = 0.12, r_com = 0.18)
    if (is.null(last)) season <- cbind(season, current_y = 26, TAC_s_lastyear = 280, TAC_a_lastyear = 400)
    # A limit that cannot be set stops the study: no number is made up.
    last <- tac_step(season, last, constraints, on_failure = "error")
    B_s <- max(B_s * 1.25 - last$TAC_s, 50)
    B_a <- max(B_a * 0.9 + 3 * rec - last$TAC3_a, 50)
    out[[y]] <- data.frame(last[c("sim", "current_y", limit_names())], B_s = B_s, B_a = B_a)
  }
  do.call(rbind, out)
}

one_process <- do.call(rbind, lapply(seq_len(sims), simulate, constraints = constraints, noise = noise,
                                     years = years))

# The same simulations on two worker processes. future.apply's own seeds are
# not asked for (future.seed = FALSE): the simulations draw no random number.
old_plan <- future::plan(future::multisession, workers = 2)
on_workers <- do.call(rbind, future.apply::future_lapply(seq_len(sims), simulate, constraints = constraints,
                                                         noise = noise, years = years, future.seed = FALSE,
                                                         future.packages = "tidra"))
future::plan(old_plan)
stopifnot(identical(one_process, on_workers))

cat(sprintf("%d simulations x %d years through tac_step(): mean final anchovy TAC %.1f, mean sardine TAC %.1f\n",
            sims, years, mean(one_process$TAC3_a), mean(one_process$TAC_s)))
cat("future.apply's workers gave the same limits as one process, bit for bit\n")
