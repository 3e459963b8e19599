example_dir <- function(name) system.file("extdata", name, package = "tidra")
example_inputs <- function(name) {
  dir <- example_dir(name)
  list(constraints = read_constraints(file.path(dir, "TIDRA_Constraints.dat")),
       survey = read_survey(file.path(dir, "TIDRA_Survey.dat")))
}

# Seasons inside the procedure's domain, and some outside it, in the order
# of the survey file.
random_seasons <- function(n) {
  u <- function(lo, hi) runif(n, lo, hi)
  data.frame(current_y = floor(u(2, 80)), Bobs_s = u(0, 5000), Bobs_a = u(0, 5000), NRecobs_a = u(0, 1000),
             NRecobs_s = u(0, 1000), C_a0 = u(0, 50), t = u(0, 3), TAC_s_lastyear = u(0, 600),
             TAC_a_lastyear = u(0, 600), C_a1 = u(0, 20), r_sur = u(0, 0.3), r_com = u(0, 0.3))
}

# The lines of TAC.out as tidra writes them: six significant digits.
tac_out_lines <- function(limits) {
  labels <- c("Sardine TAC", "Initial anchovy TAC", "Revised anchovy TAC", "Final anchovy TAC",
              "Additional season anchovy TAC", "Initial sardine TAB", "Revised sardine TAB",
              "Final sardine TAB", "Additional season sardine TAB")
  values <- unlist(limits[c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a", "TAB1", "TAB2", "TAB3", "TAB_add")])
  paste0(labels, ": ", sprintf("%.6g", values))
}

# The tidra-batch binary of a build, for comparisons with the program's own
# evaluation: TIDRA_BATCH names it (tools/run-tests sets it).
batch_binary <- function() {
  path <- Sys.getenv("TIDRA_BATCH")
  if (!nzchar(path) || !file.exists(path)) skip("TIDRA_BATCH does not name a tidra-batch binary")
  path
}

# Runs tidra-batch on a data frame of seasons, the numbers written and read
# back with 17 significant digits, which name each double exactly.
run_batch <- function(seasons, constraints_file, stages = FALSE) {
  csv <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(csv, out)))
  cells <- lapply(seasons, function(v) if (is.numeric(v)) sprintf("%.17g", v) else v)
  writeLines(c(paste(names(seasons), collapse = ","), do.call(paste, c(cells, sep = ","))), csv)
  args <- c(constraints_file, csv, "--format", "digits17", "--threads", "1", if (stages) "--stages")
  status <- system2(batch_binary(), shQuote(args), stdout = out, stderr = FALSE)
  expect_true(status %in% c(0L, 2L))
  read.csv(out, check.names = FALSE, colClasses = c(error = "character"), na.strings = character(0))
}
