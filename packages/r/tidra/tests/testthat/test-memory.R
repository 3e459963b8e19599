test_that("repeated calls keep the memory flat", {
  status <- "/proc/self/status"
  if (!file.exists(status)) skip("no /proc/self/status to read the resident memory from")
  rss <- function() {
    gc()
    as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", readLines(status), value = TRUE)))
  }
  normal <- example_inputs("normal-season")
  d <- as.data.frame(as.list(normal$survey), check.names = FALSE)[rep(1L, 1000), ]
  d$Bavg_a <- rep(c(1800, 0), 500)  # half the rows fail, with their messages
  calls <- function(n) for (i in seq_len(n)) {
    suppressWarnings(tac(d, normal$constraints, stages = TRUE, threads = 2L))
    tac(normal$survey, normal$constraints)
    explain(normal$survey, normal$constraints)
    try(tac(d[-1], normal$constraints), silent = TRUE)
  }
  calls(500)  # R's pools and the threads' malloc arenas grown to their size first
  before <- rss()
  calls(1000)
  # A leak of the failed rows' messages alone would be some 30 kB a call,
  # 30 MB over the 1,000 calls; the arenas' own ups and downs are a few MB.
  expect_lt(rss() - before, 10 * 1024)
})
