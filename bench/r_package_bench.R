# The R package against what an MSE author would write instead: the four
# rules in plain R (bench/r_rules.R), vectorised in base R and as a scalar
# function of one season. Two cases:
#   - 10^6 seasons in one call, one thread, a data frame in and out, against
#     the rules vectorised in base R; the floor is the library's own
#     evaluator loop in C++ (tidra_library_loop) on the same seasons, read
#     as raw doubles;
#   - one season per call (as an MSE calls the procedure once a simulation a
#     year): tac() on a named vector (as read_survey gives) and on a data
#     frame of one row, against the scalar rules; the floor is tac()'s own
#     C++ call (tidra:::.tac), the least any R function around it costs.
# Before anything is timed both plain-R versions are checked to give tac()'s
# limits bit for bit, with the values of tidra's correctly rounded exp
# (kit::exp, from BUILD_DIR/tests/exp/tidra_exp_values) in place of R's exp,
# which is the C library's and differs from it in the last bit for about 8
# arguments in 10^4; the timed runs take R's exp, as an MSE author would. The cases run in turn, round after round, so that the
# load of the machine falls on all alike; the medians are compared.
#
# usage: Rscript bench/r_package_bench.R BUILD_DIR [SEASONS [ROUNDS]]
# (with the package installed: packages/r/install)
library(tidra)
args <- commandArgs(trailingOnly = TRUE)
build <- if (length(args) >= 1) args[1] else "build"
n <- if (length(args) >= 2) as.integer(args[2]) else 1000000L
rounds <- if (length(args) >= 3) as.integer(args[3]) else 7L
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "r_rules.R"))
constraints_file <- "examples/normal-season/TIDRA_Constraints.dat"
k_vector <- read_constraints(constraints_file)
k <- as.list(k_vector)

set.seed(20260101)
seasons <- generated_seasons(n)

kit_exp <- kit_exp_values(build)
package <- tac(seasons, k_vector)
base <- base_r_rules(k, seasons, exp = kit_exp)
stopifnot(all(is.na(package$error)))
for (limit in names(base)) {
  if (!identical(base[[limit]], package[[limit]])) {
    bad <- which(base[[limit]] != package[[limit]])[1]
    stop(sprintf("base R and tac() differ in %s, season %d: %.17g against %.17g", limit, bad,
                 base[[limit]][bad], package[[limit]][bad]))
  }
}
one <- read_survey("examples/normal-season/TIDRA_Survey.dat")
one_frame <- as.data.frame(as.list(one), check.names = FALSE)
checked <- kit_exp_of_calls(function(exp) lapply(seq_len(1000), function(i) scalar_r_rules(k, unlist(seasons[i, ]), exp)),
                            kit_exp)
for (i in seq_len(1000)) {
  if (!identical(unname(checked[[i]]), unname(unlist(package[i, limit_names()])))) {
    stop(sprintf("the scalar rules and tac() differ in season %d", i))
  }
}
stopifnot(identical(unname(kit_exp_of_calls(function(exp) scalar_r_rules(k, one, exp), kit_exp)),
                    unname(unlist(tac(one, k_vector)[limit_names()]))))
cat(sprintf("base R rules with kit::exp (vectorised on %d seasons, scalar on 1000) and tac() agree bit for bit\n", n))

elapsed <- function(f) system.time(f())[["elapsed"]]
# One season per call: the mean over a batch of calls, in microseconds.
per_call <- function(f, calls = 4000L) {
  t <- system.time(for (i in seq_len(calls)) f())[["elapsed"]]
  t / calls * 1e6
}
bin <- tempfile(fileext = ".bin")
writeBin(unlist(seasons[survey_names()], use.names = FALSE), bin)
# The floor's own time of its loop (it reads the seasons first), and its sum of TAC3_a.
library_loop <- function() {
  out <- strsplit(system2(file.path(build, "bench", "tidra_library_loop"), c(constraints_file, bin, n, 1),
                          stdout = TRUE), " ")[[1]]
  # (R sums in long double, the loop in double: the same seasons agree to far below a season.)
  stopifnot(abs(as.numeric(out[2]) - sum(package$TAC3_a)) < 1e-6 * sum(package$TAC3_a) / n)
  as.numeric(out[1])
}
times <- list()
add <- function(name, t) times[[name]] <<- c(times[[name]], t)
for (r in seq_len(rounds)) {
  add("base", elapsed(function() base_r_rules(k, seasons)))
  add("tac", elapsed(function() tac(seasons, k_vector)))
  add("call", elapsed(function() tidra:::.tac(seasons, k_vector, FALSE, 1L, "warn")))
  add("loop", library_loop())
  add("scalar", per_call(function() scalar_r_rules(k, one)))
  add("tac_vector", per_call(function() tac(one, k_vector)))
  add("tac_frame", per_call(function() tac(one_frame, k_vector)))
  add("call_one", per_call(function() tidra:::.tac(one, k_vector, FALSE, 1L, "warn")))
}
med <- vapply(times, stats::median, 0)
# The ratio of each round, for the spread over rounds.
spread <- function(a, b) {
  r <- times[[a]] / times[[b]]
  sprintf("%.2f-%.2f", min(r), max(r))
}

unlink(bin)
load <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1], error = function(e) "?")
cat(sprintf("%d rounds, medians (load average %s):\n", rounds, load))
cat(sprintf("%d seasons in one call, one thread:\n", n))
cat(sprintf("  base R vectorised rules  %7.3f s\n", med[["base"]]))
cat(sprintf("  tac()                    %7.3f s  %.2fx faster than base R (rounds %s)\n", med[["tac"]],
            med[["base"]] / med[["tac"]], spread("base", "tac")))
cat(sprintf("    of which the C++ call  %7.3f s (the R function around it: %+.3f s, the medians' difference)\n",
            med[["call"]], med[["tac"]] - med[["call"]]))
cat(sprintf("  library loop (C++ floor) %7.3f s; tac() takes %.2fx the floor (rounds %s)\n", med[["loop"]],
            med[["tac"]] / med[["loop"]], spread("tac", "loop")))
cat("one season per call:\n")
cat(sprintf("  scalar R rules           %7.1f us\n", med[["scalar"]]))
cat(sprintf("  tac(named vector)        %7.1f us  %.2fx the scalar rules (rounds %s)\n", med[["tac_vector"]],
            med[["tac_vector"]] / med[["scalar"]], spread("tac_vector", "scalar")))
cat(sprintf("  tac(1-row data frame)    %7.1f us  %.2fx the scalar rules (rounds %s)\n", med[["tac_frame"]],
            med[["tac_frame"]] / med[["scalar"]], spread("tac_frame", "scalar")))
cat(sprintf("  the C++ call alone       %7.1f us (floor); tac(named vector) takes %.2fx it\n", med[["call_one"]],
            med[["tac_vector"]] / med[["call_one"]]))
