normal <- example_inputs("normal-season")
seasons <- function(n) {
  d <- as.data.frame(as.list(normal$survey), check.names = FALSE)[rep(1L, n), ]
  rownames(d) <- NULL
  d
}
warnings_of <- function(expr) {
  w <- character(0)
  value <- withCallingHandlers(expr, warning = function(c) {
    w <<- c(w, conditionMessage(c))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = w)
}

test_that("rows that fail get NA limits and their cause, with one warning; on_failure = \"error\" stops at the first", {
  d <- seasons(5)
  d$Bavg_a <- c(1800, 0, 1800, 0, 1800)
  d$current_y[5] <- 0.5
  r <- warnings_of(tac(d, normal$constraints))
  expect_length(r$warnings, 1L)
  expect_match(r$warnings, "^3 of 5 rows could not be evaluated .*row 2: the initial anchovy TAC divides by Bavg_a, which is 0$")
  got <- r$value
  expect_identical(is.na(got$error), c(TRUE, FALSE, TRUE, FALSE, FALSE))
  expect_identical(got$error[2], "the initial anchovy TAC divides by Bavg_a, which is 0")
  for (n in c("TAC_s", "TAC3_a", "TAB_add")) {
    expect_identical(is.na(got[[n]]), !is.na(got$error))
    expect_false(any(is.nan(got[[n]])))  # NA, not a NaN nor a 0
  }
  expect_identical(got$TAC_s[c(1, 3)], c(224, 224))
  expect_error(tac(d, normal$constraints, on_failure = "error"),
               "row 2: the initial anchovy TAC divides by Bavg_a, which is 0", fixed = TRUE)
  # Rows are named by their row names where a data frame has its own.
  rownames(d) <- paste0("s", 1:5)
  expect_warning(tac(d, normal$constraints), "the first, row 2 (\"s2\"): ", fixed = TRUE)
})

test_that("a missing or infinite input is a failed row naming the input", {
  d <- seasons(4)
  d$Bobs_a[2] <- NA
  d$C_a0[3] <- Inf
  d$r_sur[4] <- NaN
  r <- warnings_of(tac(d, normal$constraints, stages = TRUE))
  expect_length(r$warnings, 1L)
  expect_match(r$warnings, "^3 of 4 rows could not be evaluated \\(their limits are NA\\); the first, row 2: the input Bobs_a is missing \\(NA\\)$")
  got <- r$value
  expect_identical(got$error, c(NA, "the input Bobs_a is missing (NA)", "the input C_a0 is not a finite number (Inf)",
                                "the input r_sur is missing (NaN)"))
  expect_identical(got$TAC_s[1], 224)
  for (n in c(limit_names(), "y", "EC_sardine")) expect_true(all(is.na(got[[n]][2:4])), label = n)
  expect_error(tac(d, normal$constraints, on_failure = "error"), "row 2: the input Bobs_a is missing (NA)", fixed = TRUE)
  # A column of NA alone (R makes it logical) is a column of missing numbers.
  na_t <- d
  na_t$t <- NA
  expect_identical(suppressWarnings(tac(na_t, normal$constraints))$error[1], "the input t is missing (NA)")
  # The lowest failed row, on any number of threads.
  expect_error(tac(d[c(1, 1, 1, 4, 1, 2), ], normal$constraints, on_failure = "error", threads = 3),
               "row 4 (\"4\"): the input r_sur is missing (NaN)", fixed = TRUE)
})

test_that("a limit that is not a finite number is named in a sentence, its value in R's words", {
  # Bycatch ratios so large that the revised sardine TAB overflows (Inf),
  # or is Inf times 0 (NaN), where tidra-batch fails the same rows.
  d <- seasons(3)
  d$r_com <- c(0.15, 1e308, 1e308)
  d$r_sur <- c(0.15, 0.15, 1e308)
  d$maxinc1_a <- 0
  k <- normal$constraints[setdiff(names(normal$constraints), "maxinc1_a")]
  r <- warnings_of(tac(d, k))
  causes <- c("the revised sardine TAB (TAB2) is not a finite number (Inf)",
              "the revised sardine TAB (TAB2) is not a finite number (NaN)")
  expect_identical(r$value$error, c(NA, causes))
  expect_match(r$warnings, paste0("row 2: ", causes[1]), fixed = TRUE)
  batch <- run_batch(d, file.path(example_dir("normal-season"), "TIDRA_Constraints.dat"))
  expect_identical(nzchar(batch$error), c(FALSE, TRUE, TRUE))
  expect_identical(is.na(batch$TAB2), c(FALSE, TRUE, TRUE))
  expect_identical(r$value$TAB2[1], batch$TAB2[1])
  # The same words in one season's explanation and in a curve's points.
  e <- suppressWarnings(explain(d[3, ], k))
  expect_identical(e$error, causes[2])
  cv <- suppressWarnings(tac_curve(d[3, ], "r_com", 0, 1e308, 1, k))
  expect_identical(cv$error[cv$r_com == 1e308], causes[2])
})

test_that("every column comes back in its place, keys and overrides, with the caller's row names", {
  d <- seasons(3)
  d <- cbind(sim = c(3L, 1L, 2L), label = c("a", "b", "c"), d, beta = c(0.1, 0.2, 0.3),
             area = factor(c("w", "e", "w")))
  rownames(d) <- c("x", "y", "z")
  got <- tac(d, normal$constraints)
  expect_identical(names(got), c(names(d), limit_names(), "error"))
  expect_identical(got[names(d)], d)
  expect_identical(rownames(got), c("x", "y", "z"))
  expect_identical(got[c("sim", "beta", "TAC_s")]$beta, c(0.1, 0.2, 0.3))
  expect_identical(got$TAC_s[3], tac(normal$survey, replace(normal$constraints, "beta", 0.3))$TAC_s)
  expect_identical(nrow(tac(d[0, ], normal$constraints)), 0L)
})

test_that("a constraint column overrides the constraints for its row", {
  d <- seasons(2)
  d$beta <- c(normal$constraints[["beta"]], 0.2)
  d$`avgw_a[1]` <- c(normal$constraints[["avgw_a[1]"]], 5)
  got <- tac(d, normal$constraints)
  k <- normal$constraints
  k[["beta"]] <- 0.2
  k[["avgw_a[1]"]] <- 5
  expect_identical(unlist(got[2, limit_names()]), unlist(tac(normal$survey, k)[1, limit_names()]))
  expect_false(identical(got$TAC_s[2], 224))
  expect_identical(got$TAC_s[1], 224)
})

test_that("a table read by read.csv() or made by data.frame() reaches avgw_a[1] under R's name for it", {
  # R repairs "avgw_a[1]" to "avgw_a.1." (make.names): the column is still
  # the constraint, as tidra-batch takes the file, and comes back as named.
  d <- seasons(2)
  d$Bobs_a <- 800
  d$maxinc2_a <- 1000  # the final anchovy TAC then depends on avgw_a[1]
  d$`avgw_a[1]` <- c(4, 6)
  csv <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(csv, out)))
  write.csv(d, csv, row.names = FALSE)
  read <- read.csv(csv)
  expect_identical(names(read)[14], "avgw_a.1.")
  got <- tac(read, normal$constraints)
  expect_identical(names(got), c(names(read), limit_names(), "error"))
  expect_identical(got$avgw_a.1., c(4L, 6L))
  expect_false(got$TAC3_a[1] == got$TAC3_a[2])
  expect_identical(got[limit_names()], tac(d, normal$constraints)[limit_names()])
  constraints_file <- file.path(example_dir("normal-season"), "TIDRA_Constraints.dat")
  status <- system2(batch_binary(), shQuote(c(constraints_file, csv, "--format", "digits17", "--threads", "1")),
                    stdout = out, stderr = FALSE)
  expect_identical(status, 0L)
  expect_identical(lapply(got[limit_names()], as.double), lapply(read.csv(out)[limit_names()], as.double))
  # data.frame() repairs the name too; so does a named constraint or one season.
  framed <- data.frame(d[1:12], maxinc2_a = 1000, `avgw_a[1]` = c(4, 6))
  expect_identical(names(framed)[14], "avgw_a.1.")
  expect_identical(tac(framed, normal$constraints)[limit_names()], got[limit_names()])
  k <- normal$constraints
  k[["avgw_a[1]"]] <- 6
  k[["maxinc2_a"]] <- 1000
  expected <- tac(unlist(d[2, 1:12]), k)[limit_names()]
  names(k)[names(k) == "avgw_a[1]"] <- "avgw_a.1."
  expect_identical(tac(unlist(d[2, 1:12]), k)[limit_names()], expected)
  one <- c(unlist(d[2, 1:12]), maxinc2_a = 1000, avgw_a.1. = 6)
  expect_identical(tac(one, normal$constraints)[limit_names()], expected)
  expect_identical(tac(as.list(one), normal$constraints)$avgw_a.1., 6)
  expect_identical(explain(one, normal$constraints)$limits, unlist(expected))
})

test_that("a tibble and a data.table come back as a tibble and a data.table", {
  d <- cbind(sim = 1:2, seasons(2))
  for (kind in c("tibble", "data.table")) {
    skip_if_not_installed(kind)
    x <- if (kind == "tibble") tibble::as_tibble(d) else data.table::as.data.table(d)
    got <- tac(x, normal$constraints)
    expect_identical(class(got), class(x))
    expect_identical(as.data.frame(got), tac(d, normal$constraints))
  }
  skip_if_not_installed("data.table")
  # The result has room for columns added by reference, as any data.table has.
  got <- tac(data.table::as.data.table(d), normal$constraints)
  expect_gt(data.table::truelength(got), length(got))
  expect_silent(data.table::set(got, j = "share", value = got$TAC_s / got$TAC3_a))
  expect_identical(got$share, got$TAC_s / got$TAC3_a)
})

test_that("a bad call is an error of the call naming the column, the argument or the row", {
  k <- normal$constraints
  d <- seasons(2)
  dated <- transform(d, t = as.Date("2020-01-01") + 0:1)
  matrix_column <- d
  matrix_column$t <- matrix(1:4, 2)
  short <- structure(lapply(as.list(seasons(2)), rep, length.out = 2), class = "data.frame", row.names = c(NA, -3L))
  cases <- list(
    list(d = d[, -3], k = k, error = "the survey has no column Bobs_a"),
    list(d = cbind(d, Beta = 0.2), k = k, error = "the survey has a column Beta, which differs from the input beta only in case"),
    list(d = cbind(d, avgw_a = 4), k = k, error = "the survey has a column avgw_a"),
    list(d = cbind(d, Bobs_aa = 4), k = k, error = "the survey has a column Bobs_aa"),
    list(d = transform(d, Bobs_s = as.character(Bobs_s)), k = k, error = "column Bobs_s is a character vector, not numeric"),
    list(d = transform(d, t = factor(t)), k = k, error = "column t is a factor, not numeric"),
    list(d = dated, k = k, error = "column t is a Date, not numeric"),
    list(d = transform(d, C_a1 = c(TRUE, FALSE)), k = k, error = "column C_a1 is a logical vector, not numeric"),
    list(d = transform(d, C_a1 = c(1i, 2i)), k = k, error = "column C_a1 is a complex vector, not numeric"),
    list(d = matrix_column, k = k, error = "column t is a matrix of 2 columns, not numeric"),
    list(d = short, k = k, error = "column current_y has 2 values for 3 rows"),
    list(d = cbind(d, d["t"]), k = k, error = "the survey names the column t twice (columns 7 and 13)"),
    list(d = cbind(d, TAC_s = 1), k = k, error = "the survey has a column TAC_s, which is a column of the output; rename it"),
    list(d = c(normal$survey, TAC_s = 999), k = k, error = "the survey has a column TAC_s, which is a column of the output; rename it"),
    list(d = as.list(c(normal$survey, TAC_s = 999)), k = k, error = "the survey has a column TAC_s, which is a column of the output; rename it"),
    list(d = cbind(d, `avgw_a[1]` = 4, avgw_a.1. = 4), k = k,
         error = "the survey names the input avgw_a[1] twice, as \"avgw_a[1]\" and as \"avgw_a.1.\" (columns 13 and 14)"),
    list(d = c(normal$survey, `avgw_a[1]` = 4, avgw_a.1. = 4), k = k,
         error = "the survey names the input avgw_a[1] twice, as \"avgw_a[1]\" and as \"avgw_a.1.\" (columns 13 and 14)"),
    list(d = d, k = c(k, avgw_a.1. = 4), error = "constraints: avgw_a[1] is given twice, as \"avgw_a[1]\" and as \"avgw_a.1.\""),
    list(d = d, k = c(k, betaa = 0.1), error = "constraints: \"betaa\" is not the name of a constraint"),
    list(d = d, k = c(beta = 0.5, k), error = "constraints: beta is given twice"),
    list(d = d, k = k[-1], error = "min_s"),
    list(d = d, k = unname(k), error = "constraints must be a named numeric vector (as read_constraints gives) or a named list of single numbers; these have no names"),
    list(d = d, k = as.data.frame(as.list(k)), error = "not a data frame; a constraint that changes from season to season is a column of the survey"),
    list(d = d, k = lapply(k, rep, 2), error = "constraints: min_s has 2 values, not one"),
    list(d = d, k = replace(as.list(k), "q", "1"), error = "constraints: q is a character vector, not a number"),
    list(d = d, k = replace(k, "q", NA), error = "constraints: q is N"),
    list(d = "seasons.csv", k = k, error = "survey must be a data frame (one row per season), or a named numeric vector or list (one season), not a character vector"),
    list(d = unname(normal$survey), k = k, error = "survey: the values have no names"))
  for (case in cases) {
    e <- tryCatch(tac(case$d, case$k), error = identity)
    expect_s3_class(e, "error")
    expect_match(conditionMessage(e), case$error, fixed = TRUE, label = case$error)
    expect_identical(deparse(conditionCall(e)[[1]]), "tac")
  }
  if (requireNamespace("bit64", quietly = TRUE)) {
    expect_error(tac(transform(d, C_a0 = bit64::as.integer64(c(1, 2))), k), "column C_a0 is an integer64 vector", fixed = TRUE)
  }
  for (threads in list(0, -1, NA, 4097, 2^32, 1.5, "2", c(1, 2))) {
    expect_error(tac(d, k, threads = threads), "threads must be a whole number from 1 to 4096", fixed = TRUE)
  }
  for (stages in list(NA, "yes", 1, c(TRUE, FALSE))) expect_error(tac(d, k, stages = stages), "stages must be TRUE or FALSE")
  for (on_failure in list("stop", "", NA_character_, c("warn", "warn"), 1)) {
    expect_error(tac(d, k, on_failure = on_failure), "on_failure must be \"warn\" or \"error\"", fixed = TRUE)
  }
})

test_that("on_failure is matched as match.arg() matches it, in tac() and explain() alike", {
  bad <- replace(normal$constraints, "Bavg_a", 0)
  divides <- "the initial anchovy TAC divides by Bavg_a, which is 0"
  for (word in c("e", "err", "error")) {
    expect_error(tac(seasons(2), bad, on_failure = word), paste("row 1:", divides), fixed = TRUE)
    expect_error(explain(normal$survey, bad, on_failure = word), divides, fixed = TRUE)
  }
  expect_warning(tac(seasons(2), bad, on_failure = "w"), "2 of 2 rows could not be evaluated", fixed = TRUE)
  expect_warning(explain(normal$survey, bad, on_failure = "w"), divides, fixed = TRUE)
  expect_error(explain(normal$survey, bad, on_failure = "x"), "on_failure must be \"warn\" or \"error\"", fixed = TRUE)
})

test_that("one season that cannot be evaluated warns as one season, in Python's words", {
  bad <- replace(normal$constraints, "Bavg_a", 0)
  divides <- "the initial anchovy TAC divides by Bavg_a, which is 0"
  for (season in list(normal$survey, as.list(normal$survey))) {
    r <- warnings_of(tac(season, bad))
    expect_identical(r$warnings, paste("the season could not be evaluated (its limits are NA):", divides))
  }
  expect_identical(warnings_of(explain(normal$survey, bad))$warnings,
                   paste("the season could not be explained:", divides))
  # A data frame is a table, of one row or more: its rows are counted.
  expect_match(warnings_of(tac(seasons(1), bad))$warnings, "^1 of 1 rows could not be evaluated")
})

test_that("integer columns are taken as their numbers", {
  d <- seasons(2)
  di <- transform(d, current_y = as.integer(current_y), C_a1 = 5L)
  expect_identical(tac(di, normal$constraints)[limit_names()], tac(d, normal$constraints)[limit_names()])
})
