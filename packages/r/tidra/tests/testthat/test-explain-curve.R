normal <- example_inputs("normal-season")
low <- example_inputs("low-biomass-season")

test_that("explain gives each limit's stages and marks the one that decided it, one per limit", {
  e <- explain(normal$survey, normal$constraints)
  expect_s3_class(e, "tidra_explanation")
  expect_true(e$ok)
  expect_identical(names(e$stages), c("limit", "label", "stage", "value", "applies", "why", "decides"))
  expect_identical(e$limits, unlist(tac(normal$survey, normal$constraints)[limit_names()]))
  decided <- e$stages[e$stages$decides, ]
  expect_identical(sort(decided$limit), sort(limit_names()))  # one each
  expect_identical(decided$stage[decided$limit == "TAC1_a"], "maximum reduction")
  tacs <- c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a")
  expect_identical(decided$value[match(tacs, decided$limit)], unname(e$limits[tacs]))
  expect_identical(e$stages$value[e$stages$limit == "TAC1_a"][1], 168.96)  # the formula value
  expect_identical(names(e$season), c("y", "gamma", "r_y", "Delta", "EC_a + Delta"))
  expect_identical(e$season[c("y", "Delta", "EC_a + Delta")], c(y = 26, Delta = 100, `EC_a + Delta` = 400))
  expect_identical(e$flags, c(EC_sardine = FALSE, EC_anchovy_initial = FALSE, EC_anchovy_revised = FALSE, EC_anchovy_final = FALSE))
  b <- e$biomass
  expect_identical(b$side[b$biomass == "Bobs_a" & b$threshold == "EC_a"], "above")
  expect_identical(as.data.frame(e), e$stages)
  # In exceptional circumstances the flags say so.
  el <- explain(replace(low$survey, "Bobs_a", 250), low$constraints)
  expect_true(el$flags[["EC_anchovy_initial"]])
  expect_identical(el$biomass$side[el$biomass$biomass == "Bobs_a" & el$biomass$threshold == "EC_a"], "below")
})

test_that("explain and tac_curve take a row of tac()'s result: the season tac() evaluated, its own constraints with it", {
  # Keys, per-row constraints (beta, TAB_ads), and the result's limits,
  # stage values, flags and error beside them (TAB_add one character from
  # TAB_ads): the row is the season tidra-batch evaluates too.
  seasons <- cbind(sim = 1:3, as.data.frame(as.list(normal$survey))[c(1, 1, 1), ],
                   beta = c(0.1, 0.2, 0.3), TAB_ads = c(1, 2, 3), row.names = NULL)
  r <- tac(seasons, normal$constraints, stages = TRUE)
  batch <- run_batch(seasons, file.path(example_dir("normal-season"), "TIDRA_Constraints.dat"))
  for (i in 1:3) {
    e <- explain(r[i, ], normal$constraints)
    expect_true(e$ok)
    expect_identical(e$limits, unlist(r[i, limit_names()]))
    expect_identical(unname(e$limits), unlist(batch[i, limit_names()], use.names = FALSE))
  }
  # The row's own beta: not the season of the constraints given for the call.
  expect_identical(e$limits[["TAC_s"]], 450)
  expect_identical(explain(r[3, survey_names()], normal$constraints)$limits[["TAC_s"]], 224)
  cv <- tac_curve(r[3, ], "Bobs_a", 0, 1000, 10, normal$constraints)
  expect_identical(unlist(cv[cv$Bobs_a == 500, "TAB_add"]), 3)
  # A key surely meant as an input is still refused, in the words of Python's explain.
  expect_error(explain(cbind(r[1, ], Bobs_aa = 1), normal$constraints),
               "the season has a value Bobs_aa, which is one character away from the input Bobs_a; name it Bobs_a, or give the key a name further from the inputs' names",
               fixed = TRUE)
})

test_that("an explanation prints a line a limit, and its summary the reasons", {
  e <- explain(normal$survey, normal$constraints)
  lines <- capture.output(print(e))
  expect_true(length(lines) < 20)
  expect_true(any(grepl("^  Initial anchovy TAC \\(TAC1_a\\) +262.5 +maximum reduction$", lines)))
  expect_true("Exceptional circumstances: none" %in% lines)
  # The season's own values, as Python's repr shows them.
  expect_true(sprintf("Year index y = 26; gamma = %s, r_y = 0.15; Delta = 100, EC_a + Delta = 400",
                      format(e$season[["gamma"]], digits = 6)) %in% lines)
  expect_identical(format(e), lines[seq_along(format(e))])
  s <- capture.output(print(summary(e)))
  expect_true(any(grepl("last year's TAC 400 is above tier_a 350", paste(s, collapse = " "), fixed = TRUE)))
  expect_true(all(nchar(s) <= getOption("width")))
})

test_that("a season that cannot be evaluated is explained as such, or stops with on_failure = \"error\"", {
  bad <- replace(normal$constraints, "Bavg_a", 0)
  expect_warning(e <- explain(normal$survey, bad), "the season could not be explained: the initial anchovy TAC divides by Bavg_a, which is 0", fixed = TRUE)
  expect_false(e$ok)
  expect_identical(e$error, "the initial anchovy TAC divides by Bavg_a, which is 0")
  expect_true(all(is.na(e$limits)))
  expect_identical(format(e), c("A season tidra could not evaluate:", "  the initial anchovy TAC divides by Bavg_a, which is 0"))
  expect_error(explain(normal$survey, bad, on_failure = "error"), "the initial anchovy TAC divides by Bavg_a, which is 0", fixed = TRUE)
})

test_that("explain reads a working directory, and refuses a call that gives both or neither", {
  e <- explain(directory = example_dir("normal-season"))
  expect_identical(e$limits, explain(normal$survey, normal$constraints)$limits)
  expect_error(explain(normal$survey, normal$constraints, directory = example_dir("normal-season")), "not both")
  expect_error(explain(), "give the season")
  expect_error(explain(as.data.frame(as.list(normal$survey))[c(1, 1), ], normal$constraints), "give one season")
})

test_that("tac_curve sweeps one input as tac() evaluates it, refined at the breakpoints", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  expect_s3_class(cv, "tidra_curve")
  expect_identical(names(cv), c("Bobs_a", limit_names(), "refined", "error"))
  grid <- cv[!cv$refined, ]
  expect_identical(grid$Bobs_a, seq(0, 1000, by = 50))
  expect_false(is.unsorted(cv$Bobs_a))
  d <- as.data.frame(as.list(normal$survey), check.names = FALSE)[rep(1, nrow(cv)), ]
  d$Bobs_a <- cv$Bobs_a
  expect_identical(cv$TAC1_a, tac(d, normal$constraints)$TAC1_a)
  th <- attr(cv, "thresholds")
  expect_identical(th$name, c("EC_a", "EC_a + Delta"))
  expect_identical(th$value, c(300, 400))
  # The jump at EC_a lies between two points next to each other: drawn vertical at 300.
  below <- max(cv$Bobs_a[cv$Bobs_a < 300])
  expect_identical(below, 300 - 300 * .Machine$double.eps / 2)
  expect_true(cv$TAC1_a[cv$Bobs_a == 300] - cv$TAC1_a[cv$Bobs_a == below] > 100)
  # Data first: it pipes.
  expect_identical(normal$survey |> tac_curve("Bobs_a", 0, 1000, 20, normal$constraints), cv)
})

test_that("tac_curve refuses what tidra-curve refuses", {
  s <- normal$survey
  k <- normal$constraints
  expect_error(tac_curve(s, "current_y", 0, 10, 10, k), "current_y is the year")
  expect_error(tac_curve(s, "Bobs_a", 10, 0, 10, k), "from must be below to")
  expect_error(tac_curve(s, "Bobs_a", -1e308, 1e308, 4, k), "is too large for a double", fixed = TRUE)
  expect_error(tac_curve(s, "Bobs_a", 0, Inf, 4, k), "from and to must be finite numbers")
  expect_error(tac_curve(s, "Bobs_a", 0, 10, 0, k), "steps must be a whole number from 1 to 1000000")
  expect_error(tac_curve(s, "Bobs_a", 0, 10, 10, k, threads = 0), "threads must be a whole number from 1 to 4096")
  # The constraints where tac() and explain() take them: steps, here.
  for (given in list(k, as.list(k))) {
    expect_error(tac_curve(s, "Bobs_a", 0, 1000, given),
                 "steps must be a whole number from 1 to 1000000, not the constraints: tac_curve() takes them by name, after steps (constraints = k)",
                 fixed = TRUE)
  }
})

test_that("the plot takes plot()'s arguments, and says so when there is nothing to draw", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  expect_identical(plot(cv), cv)
  expect_identical(plot(cv, main = "A title", ylab = "t", xlim = c(200, 500), limits = c("TAB1", "TAB2")), cv)
  expect_identical(graphics::par("usr")[1:2], c(200, 500) + c(-1, 1) * 300 * 0.04)
  expect_error(plot(cv, limits = "TAC9"), "\"TAC9\" is not a limit")
  k0 <- replace(normal$constraints, "Bavg_a", 0)
  expect_warning(failing <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 4, k0), "5 of 5 steps could not be evaluated")
  expect_error(plot(failing), "no point of the curve could be evaluated, so there is nothing to draw: the initial anchovy TAC divides by Bavg_a")
})

test_that("print and summary of a curve say what it holds in a few lines", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  out <- capture.output(print(cv))
  expect_match(out[1], "^Bobs_a from 0 to 1000: 21 points of the grid, [0-9]+ added at the breakpoints$")
  expect_true(length(out) < 25)
  s <- capture.output(print(summary(cv)))
  expect_true(any(grepl("TAC1_a +0[.0]* +262[.]50*$", s)))
})

test_that("the curve is tidra-curve's, its points and its styles", {
  binary <- Sys.getenv("TIDRA_CURVE")
  if (!nzchar(binary) || !file.exists(binary)) skip("TIDRA_CURVE does not name a tidra-curve binary")
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- file.path(dir, "c.csv")
  svg <- file.path(dir, "c.svg")
  status <- system2(binary, shQuote(c("Bobs_a", "--from", "0", "--to", "1000", "--steps", "20", "-d",
                                      example_dir("normal-season"), "--csv", csv, "--svg", svg,
                                      "--limits", paste(limit_names(), collapse = ","))))
  expect_identical(status, 0L)
  expected <- read.csv(csv, check.names = FALSE, colClasses = c(error = "character"))
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  grid <- as.data.frame(cv)[!cv$refined, ]
  # (the CSV's shortest numbers, read back by R, can be a neighbouring double)
  for (n in c("Bobs_a", limit_names())) expect_equal(grid[[n]], expected[[n]], tolerance = 4 * .Machine$double.eps)
  series <- regmatches(readLines(svg), gregexpr('<g class="series" data-name="[^"]*"><path [^>]*>', readLines(svg)))
  series <- unlist(series)
  attr_of <- function(name, default = "") {
    m <- regmatches(series, regexec(paste0(name, '="([^"]*)"'), series))
    vapply(m, function(x) if (length(x)) x[2] else default, "")
  }
  styles <- tidra:::curve_styles()
  expect_identical(attr_of("data-name"), styles$limit)
  expect_identical(toupper(attr_of("stroke")), toupper(styles$col))
  widths <- as.numeric(attr_of("stroke-width"))
  expect_identical(widths, styles$lwd)
  # R's line types count dashes and gaps in line widths, the SVG in pixels.
  dashes <- vapply(seq_along(series), function(i) {
    d <- attr_of("stroke-dasharray")[i]
    if (d == "") return("solid")
    paste(sprintf("%X", pmax(1L, as.integer(round(as.numeric(strsplit(d, " ")[[1]]) / widths[i])))), collapse = "")
  }, "")
  expect_identical(dashes, styles$lty)
})
