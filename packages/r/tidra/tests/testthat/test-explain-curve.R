normal <- example_inputs("normal-season")

test_that("explain gives each rule's stages and marks the one that decided", {
  e <- explain(normal$survey, normal$constraints)
  expect_identical(names(e), c("limit", "label", "stage", "value", "applies", "why", "decides", "decided_by"))
  tac1 <- e[e$limit == "TAC1_a", ]
  expect_identical(tac1$stage[tac1$decides], "maximum reduction")
  expect_identical(tac1$value[tac1$decides], 262.5)
  expect_identical(tac1$value[1], 168.96)  # the formula value
  # The last stage of each TAC is the limit itself.
  limits <- tac(normal$survey, normal$constraints)
  for (n in c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a")) expect_identical(tail(e$value[e$limit == n], 1), limits[[n]])
  expect_error(explain(replace(normal$survey, "Bobs_a", NA), normal$constraints), "Bobs_a is NaN", fixed = TRUE)
})

test_that("tac_curve sweeps one input as tac() evaluates it, and plots", {
  cv <- tac_curve("Bobs_a", 0, 4000, 400, normal$survey, normal$constraints)
  expect_s3_class(cv, "tidra_curve")
  expect_identical(cv$Bobs_a[c(1, 2, 401)], c(0, 10, 4000))
  d <- as.data.frame(as.list(normal$survey), check.names = FALSE)[rep(1, 401), ]
  d$Bobs_a <- cv$Bobs_a
  expect_identical(cv$TAC1_a, tac(d, normal$constraints)$TAC1_a)
  expect_identical(attr(cv, "thresholds")$label, c("EC_a", "EC_a + Delta"))
  expect_identical(attr(cv, "thresholds")$x, c(300, 400))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(cv), cv)
  expect_error(tac_curve("current_y", 0, 10, 10, normal$survey, normal$constraints), "current_y")
  expect_error(tac_curve("Bobs_a", 10, 0, 10, normal$survey, normal$constraints), "from below to")
})
