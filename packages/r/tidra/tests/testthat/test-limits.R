test_that("both examples give the limits of TAC.out", {
  normal <- example_inputs("normal-season")
  expect_equal(tac_out_lines(tac(normal$survey, normal$constraints)), c(
    "Sardine TAC: 224", "Initial anchovy TAC: 262.5", "Revised anchovy TAC: 362.5", "Final anchovy TAC: 422.5",
    "Additional season anchovy TAC: 60", "Initial sardine TAB: 37.0959", "Revised sardine TAB: 59.375",
    "Final sardine TAB: 68.375", "Additional season sardine TAB: 9"))
  low <- example_inputs("low-biomass-season")
  expect_equal(tac_out_lines(tac(low$survey, low$constraints)), c(
    "Sardine TAC: 44", "Initial anchovy TAC: 90.7407", "Revised anchovy TAC: 190.741",
    "Final anchovy TAC: 250.741", "Additional season anchovy TAC: 60", "Initial sardine TAB: 14.2017",
    "Revised sardine TAB: 33.6111", "Final sardine TAB: 42.6111", "Additional season sardine TAB: 9"))
})

test_that("generated seasons give tidra-batch's limits and stages bit for bit, on any number of threads", {
  binary <- batch_binary()
  set.seed(20260101)
  seasons <- cbind(i = seq_len(3000), random_seasons(3000))
  # Some rows fail: a year between 0 and 1 has no index for last year.
  seasons$current_y[c(7, 1500)] <- 0.5
  for (example in c("normal-season", "low-biomass-season")) {
    k <- example_inputs(example)$constraints
    expected <- run_batch(seasons, file.path(example_dir(example), "TIDRA_Constraints.dat"), stages = TRUE)
    got <- suppressWarnings(tac(seasons, k, stages = TRUE))
    # The survey's own columns come back in their place, then what tidra-batch writes after its keys.
    expect_identical(names(got), c(names(seasons), setdiff(names(expected), "i")))
    expect_identical(got[names(seasons)], seasons, ignore_attr = TRUE)
    ok <- expected$error == ""
    expect_equal(sum(!ok), 2L)
    doubles <- setdiff(names(expected), c("i", "y", "error", grep("^EC_", names(got), value = TRUE)))
    for (n in doubles) expect_identical(got[[n]][ok], as.double(expected[[n]][ok]), label = n)
    expect_identical(got$y[ok], expected$y[ok])
    for (n in grep("^EC_", names(got), value = TRUE)) expect_identical(got[[n]][ok], expected[[n]][ok] == 1)
    expect_true(all(is.na(got$TAC_s[!ok])))
    expect_true(all(is.na(got$error[ok])))
    # The cause is tidra-batch's, without its row number.
    expect_identical(paste0("row ", which(!ok), ": ", got$error[!ok]), expected$error[!ok])
    # Split over threads, the same bits.
    expect_identical(suppressWarnings(tac(seasons, k, stages = TRUE, threads = 7L)), got)
  }
})

test_that("one season as a named vector, a named list or a one-row data frame gives the same", {
  normal <- example_inputs("normal-season")
  one <- tac(normal$survey, normal$constraints)
  frame <- tac(as.data.frame(as.list(normal$survey), check.names = FALSE), normal$constraints)
  expect_identical(one, frame)
  expect_identical(tac(as.list(normal$survey), as.list(normal$constraints)), frame)
  expect_identical(nrow(one), 1L)
  # All 38 inputs in one vector need no constraints (and none were given).
  expect_identical(tac(c(normal$survey, normal$constraints)),
                   structure(cbind(frame[survey_names()], as.data.frame(as.list(normal$constraints), check.names = FALSE),
                                   frame[c(limit_names(), "error")]), tidra_version = attr(frame, "tidra_version")))
})
