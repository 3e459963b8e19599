# The R package against what an MSE author would write instead: the four
# rules vectorised in base R (pmin/pmax, logical indexing), below, on 10^6
# seasons, one thread, a data frame in and out. Before anything is timed the
# base-R rules are checked to give tac()'s limits bit for bit, with the
# values of tidra's correctly rounded exp (kit::exp, from
# BUILD_DIR/tests/exp/tidra_exp_values) in place of R's exp, which is the C
# library's and differs from it in the last bit for about 8 arguments in 10^4;
# the timed runs take R's exp, as an MSE author would. The floor is
# the library's own evaluator loop in C++ (tidra_library_loop) on the same
# seasons, read as raw doubles.
#
# usage: Rscript bench/r_package_bench.R BUILD_DIR [SEASONS]
# (with the package installed: R CMD INSTALL packages/r/tidra)
library(tidra)
args <- commandArgs(trailingOnly = TRUE)
build <- if (length(args) >= 1) args[1] else "build"
n <- if (length(args) >= 2) as.integer(args[2]) else 1000000L
constraints_file <- "examples/normal-season/TIDRA_Constraints.dat"
k <- as.list(read_constraints(constraints_file))

# The rules, vectorised: every step in the order the procedure takes it,
# divisions by a computed quantity as a product with its reciprocal.
base_r_rules <- function(k, d, exp = base::exp) {
  Delta <- 100; Crit_Rec <- 17.38
  ec_scale <- function(before, r) ifelse(r >= 0.25, (((before * (r - 0.25)) * (1 / 0.75)) * (r - 0.25)) * (1 / 0.75), 0)
  Bs <- d$Bobs_s; Ba <- d$Bobs_a; last_s <- d$TAC_s_lastyear; last_a <- d$TAC_a_lastyear
  gamma <- 0.1 / (exp((Bs - 2000) * (-0.0025)) + 1) + 0.1
  # Sardine TAC.
  tac <- pmin(pmax(Bs * k$beta, k$min_s), k$max_s)
  before_s <- tac
  floor_s <- (1 - k$maxred_s) * last_s
  cut <- last_s <= k$tier_s & tac < floor_s
  hi <- cut & Bs > k$Bstar
  mid <- cut & !(Bs > k$Bstar) & Bs >= k$EC_s
  span <- k$Bstar - k$EC_s
  tac[mid] <- ((Bs[mid] - k$EC_s) / span) * (1 - k$maxred_s) * last_s[mid] + ((k$Bstar - Bs[mid]) / span) * tac[mid]
  tac[hi] <- floor_s[hi]
  tier <- last_s > k$tier_s & tac < (1 - k$maxred_s) * k$tier_s
  tac[tier] <- (1 - k$maxred_s) * k$tier_s
  ec_s <- Bs < k$EC_s
  TAC_EC_s <- ifelse(ec_s, ec_scale(before_s, Bs / k$EC_s), 0)
  TAC_s <- ifelse(ec_s, 0.5 * TAC_EC_s, tac)
  lam <- ifelse(d$NRecobs_s > Crit_Rec, 1.2, (1.2 * (1 / Crit_Rec)) * d$NRecobs_s)
  TAC_s[ec_s] <- (TAC_s + (lam * 0.5) * TAC_EC_s)[ec_s]
  # Initial anchovy TAC.
  tac <- pmin(pmax(((Ba * (1 - k$p)) / k$Bavg_a + k$p) * ((k$alpha * k$delta) * k$q), k$min_a), k$max_a)
  before1 <- tac
  floor_a <- ifelse(last_a <= k$tier_a, (1 - k$maxred_a) * last_a, (1 - k$maxred_a) * k$tier_a)
  tac <- ifelse(tac < floor_a, floor_a, tac)
  after1 <- tac
  band <- Ba < k$EC_a + Delta & Ba > k$EC_a
  w <- (Ba - k$EC_a) * (1 / Delta)
  tac[band] <- ((1 - w) * before1 + w * after1)[band]
  ec_a <- Ba < k$EC_a
  tac[ec_a] <- ec_scale(before1, Ba / k$EC_a)[ec_a]
  TAC1 <- tac
  TAB1 <- gamma * TAC1 + k$TAB_rh
  r_y <- (d$r_sur + d$r_com) * 0.5
  lambda <- ifelse(gamma > r_y, gamma, r_y)
  # Shared by the revised and final TACs.
  E <- exp((d$t + 6) * 0.5 * 0.9 / 12)
  NRec_bc <- (d$NRecobs_a * E + d$C_a0) * E
  index <- function(N) (k$p * N) * (1 / k$NRecavg_a) + Ba * (1 - k$p) / k$Bavg_a
  idx <- index(NRec_bc)
  older <- k$`avgw_a[2]` * (exp(-0.9 * 7 / 12) * ((Ba * exp(-0.9 * 5 / 12)) / k$`avgw_a[1]` - d$C_a1))
  project <- function(before) {
    b0 <- ((d$NRecobs_a - (((before * (1 / k$avgwc_a0)) - d$C_a1) - d$C_a0)) * exp(-0.9 * 5.5 / 12)) * k$`avgw_a[1]`
    b0 <- ifelse(b0 < 0, 0, b0)
    list(b0 = b0, bp = b0 + older)
  }
  bands <- function(tac, before, after, pr) {
    band <- pr$bp < k$EC_a + Delta & pr$bp > k$EC_a
    w <- (pr$bp - k$EC_a) * (1 / Delta)
    tac[band] <- ((1 - w) * before + w * after)[band]
    ec <- pr$bp < k$EC_a
    if (any(ec)) {
      n <- ((k$EC_a - (pr$bp - pr$b0)) * exp(0.9 * 5.5 / 12)) * (1 / k$`avgw_a[1]`)
      n <- ((((((before * (1 / k$avgwc_a0)) - d$C_a1) - d$C_a0) + n) * E) + d$C_a0) * E
      tac[ec] <- ec_scale(before, idx * (1 / index(n)))[ec]
    }
    tac
  }
  # Revised anchovy TAC.
  tac <- pmin(pmax(pmax((k$alpha * k$q) * idx, k$min_a), TAC1), k$max_a)
  before2 <- tac
  tac <- ifelse(tac < floor_a, floor_a, tac)
  tac <- pmin(tac, TAC1 + k$maxinc1_a)
  tac <- bands(tac, before2, tac, project(before2))
  TAC2 <- ifelse(tac < TAC1, TAC1, tac)
  TAB2 <- (lambda * TAC1 + r_y * (TAC2 - TAC1)) + k$TAB_rh
  # Final anchovy TAC.
  tac <- pmin(pmax(pmax((k$alpha_ad * k$q) * idx, k$min_a), TAC2), k$max_a)
  before3 <- tac
  tac <- pmin(tac, TAC2 + k$maxinc2_a)
  pr <- project(before3)
  B2 <- (k$EC_a + Delta) + 1000; B1 <- (k$EC_a + Delta) + 500
  inc <- pr$bp > B1 & pr$bp < B2
  D <- tac - TAC2
  tac[inc] <- ((TAC2 + ((k$maxinc2_a - D) * (1 / (B2 - B1))) * (pr$bp - B1)) + D)[inc]
  full <- pr$bp >= B2
  tac[full] <- (TAC2 + k$maxinc2_a)[full]
  tac <- bands(tac, before3, tac, pr)
  TAC3 <- ifelse(tac < TAC2, TAC2, tac)
  X <- lambda * (TAC3 - TAC2)
  TAB3 <- TAB2 + ifelse(k$TAB_ads < X, k$TAB_ads, X)
  data.frame(TAC_s = TAC_s, TAC1_a = TAC1, TAC2_a = TAC2, TAC3_a = TAC3, TAC_add_a = TAC3 - TAC2,
             TAB1 = TAB1, TAB2 = TAB2, TAB3 = TAB3, TAB_add = TAB3 - TAB2)
}

set.seed(20260101)
u <- function(lo, hi) runif(n, lo, hi)
seasons <- data.frame(current_y = floor(u(2, 80)), Bobs_s = u(0, 5000), Bobs_a = u(0, 5000),
                      NRecobs_a = u(0, 1000), NRecobs_s = u(0, 1000), C_a0 = u(0, 50), t = u(0, 3),
                      TAC_s_lastyear = u(0, 600), TAC_a_lastyear = u(0, 600), C_a1 = u(0, 20),
                      r_sur = u(0, 0.3), r_com = u(0, 0.3))

# kit::exp of every element of x.
kit_exp <- function(x) {
  out <- system2(file.path(build, "tests", "exp", "tidra_exp_values"), "--hexfloat",
                 input = sprintf("%a", x), stdout = TRUE)
  as.numeric(out)
}

package <- tac(seasons, k)
base <- base_r_rules(k, seasons, exp = kit_exp)
stopifnot(all(is.na(package$error)))
for (limit in names(base)) {
  if (!identical(base[[limit]], package[[limit]])) {
    bad <- which(base[[limit]] != package[[limit]])[1]
    stop(sprintf("base R and tac() differ in %s, season %d: %.17g against %.17g", limit, bad,
                 base[[limit]][bad], package[[limit]][bad]))
  }
}
cat(sprintf("base R rules (with kit::exp) and tac() agree bit for bit on %d seasons\n", n))

best <- function(f, times = 5) min(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))
t_base <- best(function() base_r_rules(k, seasons))
t_tac <- best(function() tac(seasons, k))
# tac()'s own parts: the C++ call (the loop and the output vectors) and the rest
# (the checks, the conversions in R, the data frame).
columns <- lapply(seasons, as.double)
kv <- unlist(k)
t_call <- best(function() tidra:::.tac_columns(columns, kv, FALSE, nrow(seasons)))

bin <- tempfile(fileext = ".bin")
writeBin(unlist(seasons[survey_names()], use.names = FALSE), bin)
loop <- system2(file.path(build, "bench", "tidra_library_loop"), c(constraints_file, bin, n, 5), stdout = TRUE)
unlink(bin)
loop <- strsplit(loop, " ")[[1]]
# (R sums in long double, the loop in double: the same seasons agree to far below a season.)
stopifnot(abs(as.numeric(loop[2]) - sum(package$TAC3_a)) < 1e-6 * sum(package$TAC3_a) / n)
t_loop <- as.numeric(loop[1])

cat(sprintf("%d seasons, one thread, best of 5:\n", n))
cat(sprintf("  base R vectorised rules  %7.3f s  %6.2f M seasons/s\n", t_base, n / t_base / 1e6))
cat(sprintf("  tac()                    %7.3f s  %6.2f M seasons/s  %.2fx base R\n", t_tac, n / t_tac / 1e6,
            t_base / t_tac))
cat(sprintf("    of which the C++ call  %7.3f s; checks, conversions and the data frame in R %.3f s\n", t_call,
            t_tac - t_call))
cat(sprintf("  library loop (C++ floor) %7.3f s  %6.2f M seasons/s; tac() takes %.2fx the floor\n", t_loop,
            n / t_loop / 1e6, t_tac / t_loop))
