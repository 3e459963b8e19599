normal <- example_inputs("normal-season")
seasons <- function(n) {
  d <- as.data.frame(as.list(normal$survey), check.names = FALSE)[rep(1L, n), ]
  rownames(d) <- NULL
  d
}

test_that("rows that fail get NA limits and their cause, with one warning", {
  d <- seasons(5)
  d$Bavg_a <- c(1800, 0, 1800, 0, 1800)
  d$current_y[5] <- 0.5
  w <- NULL
  got <- withCallingHandlers(tac(d, normal$constraints), warning = function(c) {
    w <<- c(w, conditionMessage(c))
    invokeRestart("muffleWarning")
  })
  expect_length(w, 1L)
  expect_match(w, "^3 of 5 rows could not be evaluated .*row 2: the initial anchovy TAC divides by Bavg_a, which is 0$")
  expect_identical(is.na(got$error), c(TRUE, FALSE, TRUE, FALSE, FALSE))
  expect_identical(got$error[2], "the initial anchovy TAC divides by Bavg_a, which is 0")
  expect_match(got$error[5], "index too low")
  for (n in c("TAC_s", "TAC3_a", "TAB_add")) {
    expect_identical(is.na(got[[n]]), !is.na(got$error))
    expect_false(any(is.nan(got[[n]])))  # NA, not a NaN nor a 0
  }
  expect_identical(got$TAC_s[c(1, 3)], c(224, 224))
})

test_that("keys are carried through in front, as they are", {
  d <- seasons(3)
  d <- cbind(sim = c(3L, 1L, 2L), label = c("a", "b", "c"), d, area = factor(c("w", "e", "w")))
  got <- tac(d, normal$constraints)
  expect_identical(names(got)[1:3], c("sim", "label", "area"))
  expect_identical(got$sim, d$sim)
  expect_identical(got$label, d$label)
  expect_identical(got$area, d$area)
  expect_identical(names(got)[4:13], c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a", "TAB1", "TAB2",
                                       "TAB3", "TAB_add", "error"))
})

test_that("a constraint column overrides the constraints for its row", {
  d <- seasons(2)
  d$beta <- c(normal$constraints[["beta"]], 0.2)
  d$`avgw_a[1]` <- c(normal$constraints[["avgw_a[1]"]], 5)
  got <- tac(d, normal$constraints)
  k <- normal$constraints
  k[["beta"]] <- 0.2
  k[["avgw_a[1]"]] <- 5
  expect_identical(got[2, ], tac(normal$survey, k)[1, ], ignore_attr = TRUE)
  expect_false(identical(got$TAC_s[2], 224))
  expect_identical(got$TAC_s[1], 224)
  # All 38 inputs as columns need no constraints.
  all38 <- cbind(seasons(1), as.data.frame(as.list(normal$constraints), check.names = FALSE))
  expect_identical(tac(all38), tac(normal$survey, normal$constraints))
})

test_that("bad input is an error naming the column, and the row for a value", {
  k <- normal$constraints
  cases <- list(
    list(d = seasons(2)[, -3], k = k, error = "the survey has no column Bobs_a"),
    list(d = transform(seasons(2), Bobs_s = as.character(Bobs_s)), k = k,
         error = "column Bobs_s is of type character, not numeric"),
    list(d = transform(seasons(2), t = factor(t)), k = k, error = "column t is a factor, not numeric"),
    list(d = transform(seasons(2), Bobs_a = c(1, NA)), k = k, error = "column Bobs_a, row 2: NA is not a finite number"),
    list(d = transform(seasons(2), C_a0 = c(NaN, 1)), k = k, error = "column C_a0, row 1: NaN is not a finite number"),
    list(d = transform(seasons(2), r_sur = c(1, Inf)), k = k, error = "column r_sur, row 2: Inf is not a finite number"),
    list(d = seasons(2), k = c(k, betaa = 0.1), error = "constraints: \"betaa\" is not the name of a constraint"),
    list(d = seasons(2), k = k[-1], error = "min_s"),
    list(d = seasons(2), k = replace(k, "q", NA), error = "constraints: q is NaN, not a finite number"),
    list(d = cbind(seasons(2), TAC_s = 1), k = k, error = "key column TAC_s has the name of an output column"))
  for (case in cases) expect_error(tac(case$d, case$k), case$error, fixed = TRUE)
})
