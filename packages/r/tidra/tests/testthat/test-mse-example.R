test_that("the MSE example runs, on one process and on two alike", {
  example <- system.file("examples", "mse.R", package = "tidra")
  output <- system2(file.path(R.home("bin"), "Rscript"), shQuote(example), stdout = TRUE, stderr = TRUE)
  expect_null(attr(output, "status"))
  expect_match(output, "^100 simulations x 30 years: ", all = FALSE)
  expect_true("the two processes gave the same limits as one, bit for bit" %in% output)
})
