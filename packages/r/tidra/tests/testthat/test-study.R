carried <- c("current_y", "TAC_s_lastyear", "TAC_a_lastyear")

# One year of a toy operating model: each simulation's survey, in an order of its own.
observed <- function(sims) {
  n <- length(sims)
  u <- function(lo, hi) runif(n, lo, hi)
  o <- data.frame(sim = sims, Bobs_s = u(300, 5000), Bobs_a = u(100, 5000), NRecobs_a = u(0, 1000),
                  NRecobs_s = u(0, 1000), C_a0 = u(0, 50), t = u(0, 3), C_a1 = u(0, 20), r_sur = u(0, 0.3),
                  r_com = u(0, 0.3))
  o <- o[sample.int(n), ]
  rownames(o) <- NULL
  o
}

test_that("twenty years through tac_step() are the loop written by hand, bit for bit", {
  k <- example_inputs("normal-season")$constraints
  set.seed(11)
  sims <- c(3L, 1L, 7L, 2L, 5L)
  years <- lapply(1:20, function(y) observed(sims))
  first <- data.frame(current_y = 10, TAC_s_lastyear = 250, TAC_a_lastyear = 300)
  by_hand <- list()
  last <- NULL
  for (o in years) {
    s <- o
    if (is.null(last)) {
      s <- cbind(s, first)
    } else {
      at <- match(s$sim, last$sim)
      s$current_y <- last$current_y[at] + 1
      s$TAC_s_lastyear <- last$TAC_s[at]
      s$TAC_a_lastyear <- last$TAC2_a[at]
    }
    last <- tac(s, k)
    by_hand[[length(by_hand) + 1L]] <- last
  }
  stepped <- list()
  last <- NULL
  for (o in years) {
    last <- tac_step(if (is.null(last)) cbind(o, first) else o, last, k)
    stepped[[length(stepped) + 1L]] <- last
  }
  for (i in seq_along(years)) {
    expect_identical(names(stepped[[i]]), names(by_hand[[i]]))
    for (c in c(limit_names(), carried)) expect_identical(stepped[[i]][[c]], by_hand[[i]][[c]])
  }
  expect_identical(stepped[[20]]$current_y, rep(29, 5))
  expect_gt(length(unique(lapply(stepped, function(r) r$TAC2_a[order(r$sim)]))), 10L)
})

test_that("tac_step() carries the anchovy limit asked, keeps the caller's class, and refuses what does not match", {
  e <- example_inputs("normal-season")
  k <- e$constraints
  d <- data.frame(t(e$survey))[c(1, 1, 1), ]
  d$sim <- 1:3
  d$Bobs_a <- c(900, 2500, 1500)
  rownames(d) <- NULL
  prev <- tac(d, k)
  o <- prev[c("sim", setdiff(survey_names(), carried))]
  for (limit in c("TAC2_a", "TAC1_a", "TAC3_a")) {
    r <- tac_step(o, prev, k, anchovy_lastyear = limit)
    expect_identical(r$TAC_a_lastyear, prev[[limit]])
    expect_identical(attr(r, "anchovy_lastyear"), limit)
  }
  # A key read as an integer matches last year's double of the same value.
  od <- o
  od$sim <- as.double(od$sim)
  expect_identical(tac_step(od, prev, k)$TAC_s, tac_step(o, prev, k)$TAC_s)
  expect_true(is.integer(prev$sim))
  if (requireNamespace("tibble", quietly = TRUE)) {
    expect_s3_class(tac_step(tibble::as_tibble(o), tibble::as_tibble(prev), k), "tbl_df")
  }
  if (requireNamespace("data.table", quietly = TRUE)) {
    # A data.table in, a data.table out, with room for columns added by
    # reference, also where last year's failed rows rewrite error.
    pf <- prev
    pf$TAC_s[2] <- NA
    got <- suppressWarnings(tac_step(data.table::as.data.table(o), data.table::as.data.table(pf), k, stages = TRUE))
    expect_s3_class(got, "data.table")
    expect_gt(data.table::truelength(got), length(got))
    data.table::set(got, j = "share", value = got$TAC_s / got$TAC3_a)
    expect_identical(got$share, got$TAC_s / got$TAC3_a)
    expect_warning(p <- performance(got, constraints = k), "1 of 3 rows of results are failed seasons")
    expect_s3_class(p, "data.table")
    expect_gt(data.table::truelength(p), length(p))
  }
  cy <- e$survey[["current_y"]]
  o3 <- o
  o3$sim <- c(1L, 2L, 2L)
  o4 <- o
  o4$sim <- c(1L, 2L, 4L)
  p2 <- prev
  p2$sim <- c(1L, 1L, 3L)
  oy <- o
  oy$current_y <- cy + c(1, 2, 1)
  oa <- o
  oa$TAC_a_lastyear <- 1
  cases <- list(
    list(o3, prev, list(), "observations hold more than one row for sim = 2: the key columns (sim) must tell"),
    list(o, p2, list(), "previous hold more than one row for sim = 1"),
    list(o4, prev, list(), "previous has no season for sim = 4, of observations"),
    list(o[1:2, ], prev, list(), "observations have no season for sim = 3, of previous"),
    list(oy, prev, list(), sprintf("observations' current_y is %s for sim = 2, where last year's was %s: this year's must be one on",
                                   format(cy + 2), format(cy))),
    list(oa, prev, list(), "observations hold TAC_a_lastyear, which tac_step() takes from last year's result"),
    list(o[-1], prev[-which(names(prev) == "sim")], list(), "share no key column"),
    list(o, prev, list(by = "run"), "observations has no key column run, which by names"),
    list(o, prev[names(prev) != "TAC2_a"], list(), "previous has no column TAC2_a"),
    list(o, prev, list(anchovy_lastyear = "TAC_add_a"),
         "anchovy_lastyear must be one of TAC1_a, TAC2_a, TAC3_a, not \"TAC_add_a\""),
    list(as.list(o), prev, list(), "observations must be a data frame")
  )
  for (case in cases) {
    err <- tryCatch(do.call("tac_step", c(list(case[[1]], case[[2]], k), case[[3]])), error = identity)
    expect_s3_class(err, "error")
    expect_true(grepl(case[[4]], conditionMessage(err), fixed = TRUE), info = conditionMessage(err))
    expect_identical(deparse(conditionCall(err)[[1]]), "tac_step")
  }
})

test_that("a season failed last year fails this year's with its cause, said once", {
  e <- example_inputs("normal-season")
  k <- e$constraints
  d <- data.frame(t(e$survey))[c(1, 1, 1), ]
  d$sim <- 1:3
  d$Bavg_a <- c(k[["Bavg_a"]], 0, k[["Bavg_a"]])
  rownames(d) <- NULL
  prev <- suppressWarnings(tac(d, k))
  o <- prev[c("sim", setdiff(survey_names(), carried))]
  said <- character()
  r <- withCallingHandlers(tac_step(o, prev, k), warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_identical(said, paste0("1 of 3 rows could not be evaluated (their limits are NA); the first, row 2: ",
                                "last year's season (sim = 2) could not be evaluated, so TAC_s_lastyear and ",
                                "TAC_a_lastyear are missing: ", prev$error[2]))
  expect_true(is.na(r$TAC_s[2]) && !is.na(r$TAC_s[3]) && is.na(r$error[1]))
  expect_error(tac_step(o, prev, k, on_failure = "error"),
               "row 2: last year's season (sim = 2) could not be evaluated", fixed = TRUE)
})

test_that("results carry tidra's version and the constraints they were evaluated with", {
  e <- example_inputs("normal-season")
  k <- e$constraints
  d <- data.frame(t(e$survey))[c(1, 1), ]
  d$sim <- 1:2
  version <- as.character(utils::packageVersion("tidra"))
  r <- tac(d, k, stages = TRUE)
  expect_identical(attr(r, "tidra_version"), version)
  expect_identical(attr(r, "constraints"), k)
  expect_null(attr(tac(cbind(d, t(k))), "constraints"))
  expect_identical(attr(tac_step(d, NULL, as.list(k)), "constraints"), k)
  p <- performance(r)
  expect_identical(attr(p, "tidra_version"), version)
  expect_identical(attr(p, "constraints"), k)
})

# A study's results with the limits and flags given, the rest 0.
fake_results <- function(keys, limits = list(), flags = list()) {
  n <- nrow(keys)
  out <- keys
  for (l in limit_names()) out[[l]] <- if (is.null(limits[[l]])) rep(0, n) else as.double(limits[[l]])
  for (f in c("EC_sardine", "EC_anchovy_initial", "EC_anchovy_revised", "EC_anchovy_final")) {
    out[[f]] <- if (is.null(flags[[f]])) rep(FALSE, n) else flags[[f]]
  }
  out
}

value <- function(p, limit, statistic, scenario = NULL) {
  rows <- p$statistic == statistic & (if (is.na(limit)) is.na(p$limit) else p$limit %in% limit)
  if (!is.null(scenario)) rows <- rows & (if (is.na(scenario)) is.na(p$scenario) else p$scenario %in% scenario)
  stopifnot(sum(rows) == 1L)
  p$value[rows]
}

test_that("performance() gives the statistics worked out by hand", {
  # Two simulations of three years, the rows out of the years' order; a scenario of one simulation.
  a <- fake_results(data.frame(scenario = "a", sim = c(1, 2, 1, 2, 1, 2), current_y = c(3, 1, 1, 2, 2, 3)),
                    list(TAC_s = c(90, 200, 100, 200, 120, 210)),
                    list(EC_sardine = c(TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
                         EC_anchovy_initial = c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE),
                         EC_anchovy_final = c(FALSE, TRUE, TRUE, FALSE, FALSE, FALSE)))
  b <- fake_results(data.frame(scenario = "b", sim = c(1, 1), current_y = c(1, 2)),
                    list(TAC_s = c(50, 150), TAC2_a = c(10, 10)))
  p <- performance(rbind(a, b), "scenario", deciding = FALSE)
  expect_identical(names(p), c("scenario", "limit", "statistic", "value"))
  expect_equal(value(p, "TAC_s", "mean", "a"), 920 / 6, tolerance = 1e-15)
  expect_identical(value(p, "TAC_s", "median", "a"), (120 + 200) / 2)
  expect_identical(value(p, "TAC_s", "q05", "a"), 90 + 0.25 * (100 - 90))
  expect_equal(value(p, "TAC_s", "q95", "a"), 0.25 * 200 + 0.75 * 210, tolerance = 1e-15)
  expect_equal(value(p, "TAC_s", "aav", "a"), ((20 + 30) / 310 + 10 / 610) / 2, tolerance = 1e-15)
  expect_identical(value(p, "TAC2_a", "aav", "a"), 0)
  expect_identical(value(p, NA, "p_ec_sardine", "a"), 1 / 6)
  expect_identical(value(p, NA, "p_ec_anchovy", "a"), 2 / 6)
  expect_identical(value(p, "TAC_s", "aav", "b"), 100 / 200)
  expect_equal(value(p, "TAC_s", "aav", NA), ((20 + 30) / 310 + 10 / 610 + 100 / 200) / 3, tolerance = 1e-15)
  expect_identical(value(p, NA, "p_ec_anchovy", NA), 2 / 8)
})

test_that("performance() counts the deciding constraints, and a failed season gives NA with one warning", {
  e <- example_inputs("normal-season")
  k <- e$constraints
  d <- data.frame(t(e$survey))[rep(1, 4), ]
  d$sim <- 1:4
  d$Bobs_s <- c(600, 650, 9000, e$survey[["Bobs_s"]])
  d$TAC_s_lastyear <- c(100, 100, 500, 280)
  rownames(d) <- NULL
  r <- tac(d, k, stages = TRUE)
  expect_identical(r$TAC_s, c(k[["min_s"]], k[["min_s"]], k[["max_s"]], 0.8 * 280))
  p <- performance(r, simulation = NULL, year = "sim")
  expect_identical(value(p, "TAC_s", "share_lower_bound"), 0.5)
  expect_identical(value(p, "TAC_s", "share_upper_bound"), 0.25)
  expect_identical(value(p, "TAC_s", "share_maximum_reduction"), 0.25)
  expect_false("share_maximum_increase" %in% p$statistic[p$limit %in% "TAC_s"])

  d$run <- c("x", "x", "y", "y")
  d$sim <- c(1, 1, 2, 2)
  d$current_y <- c(25, 26, 25, 26)
  d$Bavg_a <- c(k[["Bavg_a"]], 0, k[["Bavg_a"]], k[["Bavg_a"]])
  r <- suppressWarnings(tac(d, k, stages = TRUE))
  expect_warning(p <- performance(r, "run"), paste0("1 of 4 rows of results are failed seasons (their limits are ",
                                                    "NA); the statistics of their groups are NA; the first, row 2"),
                 fixed = TRUE)
  expect_true(all(is.na(p$value[p$run %in% "x" | is.na(p$run)])))
  expect_false(anyNA(p$value[p$run %in% "y"]))
  expect_error(performance(tac(d[1, ], k)), "results have no column EC_sardine: give the results of tac(..., stages = TRUE)",
               fixed = TRUE)
  lost <- r
  attr(lost, "constraints") <- NULL
  expect_error(performance(lost, "run"), "the deciding stages need the constraints the seasons were evaluated with",
               fixed = TRUE)
  r$current_y <- 25
  expect_error(performance(r, "run", deciding = FALSE), "results hold the year current_y = 25 twice for run = x, sim = 1",
               fixed = TRUE)
})
