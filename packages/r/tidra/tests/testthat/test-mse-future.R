test_that("a study through tac_step() on future.apply's workers gives one process's limits, bit for bit", {
  skip_if_not_installed("future.apply")
  example <- system.file("examples", "mse-future.R", package = "tidra")
  output <- system2(file.path(R.home("bin"), "Rscript"), shQuote(example), stdout = TRUE, stderr = TRUE)
  # The example stops, with a status, where the workers' limits differ from one process's.
  expect_null(attr(output, "status"))
  expect_match(output, "^60 simulations x 25 years through tac_step\\(\\): ", all = FALSE)
  expect_true("future.apply's workers gave the same limits as one process, bit for bit" %in% output)
})
