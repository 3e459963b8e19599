# The four rules written twice in plain R, as an MSE author would write them
# instead of calling tidra: vectorised over seasons in base R (pmin/pmax,
# logical indexing), and as a scalar function of one season (if/else). Each
# step in the order the procedure takes it, divisions by a computed quantity
# as a product with its reciprocal, so that both give tidra's limits bit for
# bit; bench/r_package_bench.R times them against tac(), and
# packages/r/tests/bench-rules.R holds them to tac() on generated seasons.
# Neither stops where tidra would (a zero divisor, a year outside the
# indices): they are for seasons inside the procedure's domain.
#
# tidra's exp is correctly rounded (kit::exp); R's is the C library's, which
# differs from it in the last bit for about 8 arguments in 10^4. So both
# take the exp to use: R's, as an MSE author would, when timed; kit::exp's
# values when checked against tac() (kit_exp, kit_exp_of_calls below, from a
# build's tests/exp/tidra_exp_values).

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

# kit::exp of every element of x, from the build's tidra_exp_values.
kit_exp_values <- function(build) {
  function(x) {
    out <- system2(file.path(build, "tests", "exp", "tidra_exp_values"), "--hexfloat",
                   input = sprintf("%a", x), stdout = TRUE)
    as.numeric(out)
  }
}

# f(exp) with kit::exp's values in place of R's exp, for code that calls exp
# on one number at a time (the scalar rules): the arguments are gathered by a
# first run, their kit::exp computed at once, and f run again with those (and
# again while a branch taken on the new values asks for an argument not seen).
kit_exp_of_calls <- function(f, kit_exp) {
  known <- new.env(hash = TRUE)
  repeat {
    missing <- numeric(0)
    exp <- function(x) {
      key <- sprintf("%a", x)
      v <- known[[key]]
      if (!is.null(v)) return(v)
      missing <<- c(missing, x)
      base::exp(x)
    }
    result <- f(exp)
    if (!length(missing)) return(result)
    missing <- unique(missing)
    values <- kit_exp(missing)
    for (i in seq_along(missing)) assign(sprintf("%a", missing[i]), values[i], envir = known)
  }
}

# The rules for one season: k the constraints (a list, as as.list() of
# read_constraints() gives), s the survey (a named numeric vector, as
# read_survey() gives). The nine limits as a named vector.
scalar_r_rules <- function(k, s, exp = base::exp) {
  Delta <- 100; Crit_Rec <- 17.38
  scaled <- function(before, r) if (r < 0.25) 0 else (((before * (r - 0.25)) * (1 / 0.75)) * (r - 0.25)) * (1 / 0.75)
  Bs <- s[["Bobs_s"]]; Ba <- s[["Bobs_a"]]; last_s <- s[["TAC_s_lastyear"]]; last_a <- s[["TAC_a_lastyear"]]
  C_a0 <- s[["C_a0"]]; C_a1 <- s[["C_a1"]]; NRecobs_a <- s[["NRecobs_a"]]
  gamma <- 0.1 / (exp((Bs - 2000) * (-0.0025)) + 1) + 0.1
  # Sardine TAC.
  tac <- min(max(Bs * k$beta, k$min_s), k$max_s)
  before <- tac
  if (last_s <= k$tier_s && tac < (1 - k$maxred_s) * last_s) {
    if (Bs > k$Bstar) {
      tac <- (1 - k$maxred_s) * last_s
    } else if (Bs >= k$EC_s) {
      span <- k$Bstar - k$EC_s
      tac <- ((Bs - k$EC_s) / span) * (1 - k$maxred_s) * last_s + ((k$Bstar - Bs) / span) * tac
    }
  }
  if (last_s > k$tier_s && tac < (1 - k$maxred_s) * k$tier_s) tac <- (1 - k$maxred_s) * k$tier_s
  ec_s <- Bs < k$EC_s
  if (ec_s) {
    TAC_EC_s <- scaled(before, Bs / k$EC_s)
    lam <- if (s[["NRecobs_s"]] > Crit_Rec) 1.2 else (1.2 * (1 / Crit_Rec)) * s[["NRecobs_s"]]
    TAC_s <- 0.5 * TAC_EC_s + (lam * 0.5) * TAC_EC_s
  } else {
    TAC_s <- tac
  }
  # Initial anchovy TAC.
  tac <- min(max(((Ba * (1 - k$p)) / k$Bavg_a + k$p) * ((k$alpha * k$delta) * k$q), k$min_a), k$max_a)
  before <- tac
  floor_a <- if (last_a <= k$tier_a) (1 - k$maxred_a) * last_a else (1 - k$maxred_a) * k$tier_a
  if (tac < floor_a) tac <- floor_a
  if (Ba < k$EC_a + Delta && Ba > k$EC_a) {
    w <- (Ba - k$EC_a) * (1 / Delta)
    tac <- (1 - w) * before + w * tac
  }
  if (Ba < k$EC_a) tac <- scaled(before, Ba / k$EC_a)
  TAC1 <- tac
  TAB1 <- gamma * TAC1 + k$TAB_rh
  r_y <- (s[["r_sur"]] + s[["r_com"]]) * 0.5
  lambda <- if (gamma > r_y) gamma else r_y
  # Shared by the revised and final TACs.
  E <- exp((s[["t"]] + 6) * 0.5 * 0.9 / 12)
  NRec_bc <- (NRecobs_a * E + C_a0) * E
  index <- function(N) (k$p * N) * (1 / k$NRecavg_a) + Ba * (1 - k$p) / k$Bavg_a
  idx <- index(NRec_bc)
  older <- k$`avgw_a[2]` * (exp(-0.9 * 7 / 12) * ((Ba * exp(-0.9 * 5 / 12)) / k$`avgw_a[1]` - C_a1))
  # The anchovy left by the catch `before`: the recruits' part (at least 0), then the whole.
  project <- function(before) {
    b0 <- ((NRecobs_a - (((before * (1 / k$avgwc_a0)) - C_a1) - C_a0)) * exp(-0.9 * 5.5 / 12)) * k$`avgw_a[1]`
    if (b0 < 0) b0 <- 0
    c(b0, b0 + older)
  }
  # Banded above EC_a, scaled below it.
  bands <- function(tac, before, b0, bp) {
    if (bp < k$EC_a + Delta && bp > k$EC_a) {
      w <- (bp - k$EC_a) * (1 / Delta)
      tac <- (1 - w) * before + w * tac
    }
    if (bp < k$EC_a) {
      n <- ((k$EC_a - (bp - b0)) * exp(0.9 * 5.5 / 12)) * (1 / k$`avgw_a[1]`)
      n <- ((((((before * (1 / k$avgwc_a0)) - C_a1) - C_a0) + n) * E) + C_a0) * E
      tac <- scaled(before, idx * (1 / index(n)))
    }
    tac
  }
  # Revised anchovy TAC.
  tac <- min(max(max((k$alpha * k$q) * idx, k$min_a), TAC1), k$max_a)
  before <- tac
  if (tac < floor_a) tac <- floor_a
  if (tac > TAC1 + k$maxinc1_a) tac <- TAC1 + k$maxinc1_a
  pr <- project(before)
  tac <- bands(tac, before, pr[1L], pr[2L])
  TAC2 <- if (tac < TAC1) TAC1 else tac
  TAB2 <- (lambda * TAC1 + r_y * (TAC2 - TAC1)) + k$TAB_rh
  # Final anchovy TAC.
  tac <- min(max(max((k$alpha_ad * k$q) * idx, k$min_a), TAC2), k$max_a)
  before <- tac
  if (tac > TAC2 + k$maxinc2_a) tac <- TAC2 + k$maxinc2_a
  pr <- project(before)
  bp <- pr[2L]
  B2 <- (k$EC_a + Delta) + 1000; B1 <- (k$EC_a + Delta) + 500
  if (bp > B1 && bp < B2) {
    D <- tac - TAC2
    tac <- (TAC2 + ((k$maxinc2_a - D) * (1 / (B2 - B1))) * (bp - B1)) + D
  }
  if (bp >= B2) tac <- TAC2 + k$maxinc2_a
  tac <- bands(tac, before, pr[1L], bp)
  TAC3 <- if (tac < TAC2) TAC2 else tac
  X <- lambda * (TAC3 - TAC2)
  TAB3 <- TAB2 + (if (k$TAB_ads < X) k$TAB_ads else X)
  c(TAC_s = TAC_s, TAC1_a = TAC1, TAC2_a = TAC2, TAC3_a = TAC3, TAC_add_a = TAC3 - TAC2,
    TAB1 = TAB1, TAB2 = TAB2, TAB3 = TAB3, TAB_add = TAB3 - TAB2)
}

# Seasons inside the procedure's domain, as the benchmark and the test draw them.
generated_seasons <- function(n) {
  u <- function(lo, hi) runif(n, lo, hi)
  data.frame(current_y = floor(u(2, 80)), Bobs_s = u(0, 5000), Bobs_a = u(0, 5000),
             NRecobs_a = u(0, 1000), NRecobs_s = u(0, 1000), C_a0 = u(0, 50), t = u(0, 3),
             TAC_s_lastyear = u(0, 600), TAC_a_lastyear = u(0, 600), C_a1 = u(0, 20),
             r_sur = u(0, 0.3), r_com = u(0, 0.3))
}
