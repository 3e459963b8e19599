test_that("the readers give the inputs in file order, named as tidra-batch's columns", {
  normal <- example_inputs("normal-season")
  expect_identical(names(normal$constraints), constraint_names())
  expect_identical(names(normal$survey), survey_names())
  expect_identical(normal$constraints[c("beta", "avgw_a[1]", "avgw_a[2]")], c(beta = 0.12, `avgw_a[1]` = 4, `avgw_a[2]` = 12))
  expect_identical(unname(normal$survey), c(26, 1500, 2100, 320, 20, 15, 1.5, 280, 400, 5, 0.12, 0.18))
})

test_that("the readers give tidra's errors and warnings", {
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  lines <- readLines(file.path(example_dir("normal-season"), "TIDRA_Constraints.dat"))
  numbers <- grep("^[^#]", lines)
  trailing <- lines
  trailing[numbers[8]] <- sub("0.25", "0.25t", trailing[numbers[8]], fixed = TRUE)
  writeLines(trailing, file.path(dir, "trailing.dat"))
  w <- tryCatch(read_constraints(file.path(dir, "trailing.dat")), warning = identity)
  # R says "Warning" itself: the message is the reader's without its own prefix.
  # The count of the constraints is the package's own, from its list of them.
  n <- length(constraint_names())
  expect_match(conditionMessage(w), paste0("^[^ ]*trailing.dat line 17: input 8 of ", n, " \\(maxred_a\\): "))
  expect_identical(deparse(conditionCall(w)), "read_constraints(file.path(dir, \"trailing.dat\"))")
  expect_warning(k <- read_constraints(file.path(dir, "trailing.dat")))
  expect_identical(k[["maxred_a"]], 0.25)
  comma <- lines
  comma[numbers[8]] <- sub("0.25", "0,25", comma[numbers[8]], fixed = TRUE)
  writeLines(comma, file.path(dir, "comma.dat"))
  expect_error(read_constraints(file.path(dir, "comma.dat")),
               paste0("comma.dat line 17: cannot read input 8 of ", n, " (maxred_a): the field \"0,25\" has a decimal comma"),
               fixed = TRUE)
  short <- lines[seq_len(numbers[3] - 1)]
  writeLines(short, file.path(dir, "short.dat"))
  expect_error(read_constraints(file.path(dir, "short.dat")),
               paste0("short.dat line 6: cannot read input 3 of ", n, " (min_a): the file ends before it"), fixed = TRUE)
  e <- tryCatch(read_survey(file.path(dir, "missing.dat")), error = identity)
  expect_identical(conditionMessage(e),
                   paste0("cannot open the data file ", file.path(dir, "missing.dat"), ": No such file or directory"))
  expect_error(read_survey(c("a", "b")), "path must be one file name")
})
