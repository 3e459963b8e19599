test_that("Ctrl-C during tac() on 10^7 rows stops the call, and R goes on", {
  if (.Platform$OS.type != "unix") skip("SIGINT is sent with kill(), on Unix")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  ready <- file.path(dir, "ready")
  out <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(tidra)",
    sprintf("d <- %s", deparse(example_dir("normal-season"))),
    "k <- read_constraints(file.path(d, 'TIDRA_Constraints.dat'))",
    "s <- read_survey(file.path(d, 'TIDRA_Survey.dat'))",
    "big <- as.data.frame(lapply(as.list(s), rep, 1e7), check.names = FALSE)",
    "res <- NULL",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(ready)),
    # The interrupt lands in the evaluation: tac() returns nothing, and the
    # next call gives the season's limits.
    "how <- tryCatch({ res <- tac(big, k, stages = TRUE); 'finished' }, interrupt = function(e) 'interrupted')",
    "cat(how, is.null(res), tac(s, k)$TAC_s, '\\n')",
    "cat('done\\n')"), script)
  system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = out, stderr = out, wait = FALSE)
  for (i in 1:1200) if (!file.exists(ready) || length(readLines(ready)) == 0) Sys.sleep(0.1) else break
  pid <- as.integer(readLines(ready))
  Sys.sleep(0.5)  # into the evaluation of the 10^7 rows
  tools::pskill(pid, tools::SIGINT)
  for (i in 1:1200) if (!any(readLines(out) == "done")) Sys.sleep(0.1) else break
  expect_identical(readLines(out), c("interrupted TRUE 224 ", "done"))
})
