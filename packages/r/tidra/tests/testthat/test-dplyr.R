test_that("explain() still explains a season with dplyr attached after tidra", {
  skip_if_not_installed("dplyr")
  normal <- example_inputs("normal-season")
  expected <- explain(normal$survey, normal$constraints)
  # A fresh R, as a user has it: tidra, then dplyr, whose explain() masks tidra's.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "suppressPackageStartupMessages({ library(tidra); library(dplyr) })",
    sprintf("dir <- %s", deparse(example_dir("normal-season"))),
    "k <- read_constraints(file.path(dir, 'TIDRA_Constraints.dat'))",
    "s <- read_survey(file.path(dir, 'TIDRA_Survey.dat'))",
    "stopifnot(identical(environment(explain), asNamespace('dplyr')))",
    "a <- explain(s, k); b <- tidra::explain(s, k); c <- explain(directory = dir)",
    "d <- explain(as.data.frame(as.list(s), check.names = FALSE), constraints = k)",
    "stopifnot(identical(a, b), identical(a$limits, c$limits), identical(a, d))",
    "e <- tryCatch(explain(s, k, on_failure = 'nope'), error = identity)",
    "cat(class(a), conditionMessage(e), deparse(conditionCall(e)), sep = '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE, stderr = TRUE)
  expect_null(attr(out, "status"))
  expect_identical(out, c("tidra_explanation", "on_failure must be \"warn\" or \"error\"",
                          "explain(s, k, on_failure = \"nope\")"))
})
