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
  # The threads' malloc arenas go on growing until there are as many as the
  # processors allow (8 a core): on a machine of many cores that takes more
  # than the first 500 calls, and then stops. A leak does not stop: of the
  # failed rows' messages alone it would be some 30 kB a call, 30 MB over
  # each 1,000 calls. So the memory must stay flat over one of two rounds.
  growth <- vapply(1:2, function(round) {
    before <- rss()
    calls(1000)
    rss() - before
  }, 0)
  expect_lt(min(growth), 10 * 1024)
})
