normal <- example_inputs("normal-season")

# tidra-curve --by's CSV of the normal season, its numbers as doubles (an
# empty cell NA) and its causes as text.
curve_grid_csv <- function(args) {
  binary <- Sys.getenv("TIDRA_CURVE")
  if (!nzchar(binary) || !file.exists(binary)) skip("TIDRA_CURVE does not name a tidra-curve binary")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- file.path(dir, "g.csv")
  status <- system2(binary, shQuote(c(args, "-d", example_dir("normal-season"), "--csv", csv,
                                      "--svg", file.path(dir, "g.svg"))), stderr = FALSE)
  expect_true(status %in% c(0L, 2L))
  cells <- read.csv(csv, check.names = FALSE, colClasses = "character", na.strings = character(0))
  for (n in setdiff(names(cells), "error")) cells[[n]] <- as.numeric(ifelse(cells[[n]] == "", NA, cells[[n]]))
  cells$error[cells$error == ""] <- NA
  cells
}

test_that("the cells are tidra-curve --by's, in its order, bit for bit", {
  cases <- list(
    list(args = c("Bobs_a", "--from", "0", "--to", "2500", "--steps", "50", "--by", "NRecobs_a",
                  "--by-from", "0", "--by-to", "800", "--by-steps", "40"),
         grid = function() tac_grid(normal$survey, "Bobs_a", 0, 2500, 50, "NRecobs_a", 0, 800, 40, normal$constraints),
         failed = 0L),
    # A constraint by a survey input, a column of cells that fail (Bavg_a = 0).
    list(args = c("Bavg_a", "--from", "-100", "--to", "100", "--steps", "4", "--by", "Bobs_a",
                  "--by-from", "0", "--by-to", "2000", "--by-steps", "4"),
         grid = function() tac_grid(normal$survey, "Bavg_a", -100, 100, 4, "Bobs_a", 0, 2000, 4, normal$constraints),
         failed = 5L))
  for (case in cases) {
    expected <- curve_grid_csv(case$args)
    if (case$failed) {
      expect_warning(g <- case$grid(), paste0(
        "5 of 25 points could not be evaluated (the first at Bavg_a = 0, Bobs_a = 0: ",
        "the initial anchovy TAC divides by Bavg_a, which is 0); their limits are NA"), fixed = TRUE)
    } else {
      expect_silent(g <- case$grid())
    }
    expect_identical(class(g), "data.frame")
    expect_identical(names(g), names(expected))
    expect_identical(sum(!is.na(g$error)), case$failed)
    # Every cause the same words, every double the same (NA where a cell
    # failed): the CSV's shortest numbers, read back by R, can be a
    # neighbouring double, so within 4 ulp here; packages/tests/api_parity
    # holds the grid to Python's bit for bit, and Python's test to the CSV.
    expect_identical(g$error, expected$error)
    for (n in setdiff(names(expected), "error")) {
      expect_identical(is.na(g[[n]]), is.na(expected[[n]]), info = n)
      expect_equal(g[[n]], expected[[n]], tolerance = 4 * .Machine$double.eps, info = n)
    }
  }
})

test_that("tac_grid refuses what tidra-curve --by refuses, in its arguments' names", {
  s <- normal$survey
  k <- normal$constraints
  refused <- list(
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "Bobs_a", 0, 2, 4, k), "by must name another input than Bobs_a"),
    list(function() tac_grid(s, "current_y", 0, 1, 4, "Bobs_a", 0, 2, 4, k), "current_y is the year"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "Bobsa", 0, 2, 4, k), "\"Bobsa\" is not an input of the procedure"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4.5, "NRecobs_a", 0, 2, 4, k), "steps must be a whole number from 1 to 1000000"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, 0, k), "by_steps must be a whole number from 1 to 100000"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 2, 0, 4, k), "by_from must be below by_to"),
    list(function() tac_grid(s, "Bobs_a", 1, 0, 4, "NRecobs_a", 0, 2, 4, k), "from must be below to"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, Inf, 4, k), "by_from and by_to must be finite numbers"),
    list(function() tac_grid(s, "Bobs_a", 0, 5e-324, 4, "NRecobs_a", 0, 2, 4, k),
         "from 0 to 4.94066e-324 the 5 points of 4 steps cannot all be told apart as doubles; take fewer steps or a wider span"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 1000, "NRecobs_a", 0, 2, 400, k),
         "a grid of 1001 by 401 points is too large; at most 250000 points"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a"), "by needs by_from and by_to"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4), "by must name the second input to sweep"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, k),
         "by_steps must be a whole number from 1 to 100000, not the constraints: tac_grid() takes them by name, after by_steps (constraints = k)"),
    list(function() tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, 4, k, threads = 0),
         "threads must be a whole number from 1 to 4096"))
  for (r in refused) {
    e <- tryCatch(r[[1]](), error = function(e) e)
    expect_s3_class(e, "error")
    expect_true(startsWith(conditionMessage(e), r[[2]]), info = conditionMessage(e))
    # An error of the user's own call.
    expect_identical(as.character(conditionCall(e)[[1]]), "tac_grid")
  }
})
