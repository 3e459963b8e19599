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

# What a plot of the curve drew, as the device recorded it: each drawing
# call's name and arguments, and the plot's coordinates and the device's
# edges in them, read before the device is closed.
drawn <- function(cv, width, height, ...) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file, width = width, height = height)
  on.exit({ grDevices::dev.off(); unlink(file) })
  grDevices::dev.control("enable")
  plot(cv, ...)
  calls <- lapply(grDevices::recordPlot()[[1]], function(e) list(name = e[[2]][[1]]$name, args = as.list(e[[2]])[-1]))
  mtext <- Filter(function(c) identical(c$name, "C_mtext"), calls)
  text <- Filter(function(c) identical(c$name, "C_text"), calls)
  list(calls = calls, usr = graphics::par("usr"),
       device = c(graphics::grconvertX(0:1, "ndc", "user"), graphics::grconvertY(0:1, "ndc", "user")),
       # the words above and below the plot: text, side, line, cex, font
       margin = do.call(rbind, lapply(mtext, function(c)
         data.frame(text = c$args[[1]], side = c$args[[2]], line = c$args[[3]], cex = c$args[[8]],
                    font = if (is.na(c$args[[10]])) 1 else c$args[[10]],
                    width = graphics::strwidth(c$args[[1]], cex = c$args[[8]] / graphics::par("cex"),
                                               font = if (is.na(c$args[[10]])) 1 else c$args[[10]]),
                    stringsAsFactors = FALSE))),
       legend = do.call(rbind, lapply(text, function(c)
         data.frame(text = c$args[[2]], x = c$args[[1]]$x, y = c$args[[1]]$y,
                    right = c$args[[1]]$x + graphics::strwidth(c$args[[2]], cex = c$args[[7]]), stringsAsFactors = FALSE))),
       lines = Filter(function(c) identical(c$name, "C_plotXY") && c$args[[2]] != "n", calls))
}

test_that("the plot draws the curves in the caller's line types, widths and colours", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  d <- drawn(cv, 7, 4.6, lty = 2, lwd = 1, col = c("red", "blue"))
  curves <- d$lines[1:4]
  expect_identical(vapply(curves, function(c) c$args[[4]], ""), rep("dashed", 4))
  expect_identical(vapply(curves, function(c) c$args[[5]], ""), c("red", "blue", "red", "blue"))
  expect_identical(vapply(curves, function(c) c$args[[8]], 0), rep(1, 4))
  expect_identical(d$legend$text[1:2], c("Sardine TAC", "Initial anchovy TAC"))
  expect_error(plot(cv, legend = "outside"), "legend must be TRUE (beside the plot), FALSE (none) or a place inside it",
               fixed = TRUE)
})

test_that("the plot keeps its legend, title and labels clear of the data and on the device", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  long <- "Sardine and anchovy TACs as the survey of the anchovy changes, every other input as the season has it"
  for (size in list(c(960, 600) / 72, c(7, 4.6))) {
    for (limits in list(c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), limit_names())) {
      d <- drawn(cv, size[1], size[2], limits = limits, main = long)
      label <- sprintf("%g x %g in, %d limits", size[1], size[2], length(limits))
      # The legend beside the data, or under the axis where the device is too narrow for it beside.
      lg <- d$legend
      expect_true(all(lg$x > d$usr[2]) || all(lg$y < d$usr[3]), label = label)
      expect_true(all(lg$right <= d$device[2] & lg$x >= d$device[1] & lg$y >= d$device[3]), label = label)
      expect_identical(lg$text, c(tidra:::curve_styles()$label[match(limits, limit_names())], "threshold of the rules"))
      # The title wrapped to the plot's width, above the thresholds' labels, which carry their values.
      top <- d$margin[d$margin$side == 3, ]
      title <- top[top$font == 2, ]
      labels <- top[top$font != 2, ]
      expect_identical(paste(title$text, collapse = " "), long)
      if (size[1] == 7) expect_gt(nrow(title), 1L)
      expect_true(all(title$width <= diff(d$usr[1:2])), label = label)
      expect_identical(labels$text, c("EC_a = 300", "EC_a + Delta = 400"))
      expect_gte(min(title$line), max(labels$line) + 1, label = label)
      expect_identical(d$margin$text[d$margin$side == 1], "This season's Bobs_a, 2100, lies outside the sweep.")
    }
  }
  expect_identical(nrow(drawn(cv, 7, 4.6, legend = FALSE)$legend), NULL)
})

test_that("the plot marks the steps that failed and the season's own value, and says what lies outside the sweep", {
  expect_warning(cv <- tac_curve(normal$survey, "Bavg_a", -100, 2000, 21, normal$constraints), "1 of 22 steps")
  d <- drawn(cv, 7, 4.6)
  crosses <- Filter(function(c) identical(c$args[[3]], 4), d$lines)
  expect_length(crosses, 1L)
  expect_identical(crosses[[1]]$args[[1]]$x, 0)
  expect_identical(crosses[[1]]$args[[5]], "#B00020")
  expect_identical(d$legend$text[5:6], c("this season", "step not evaluated (a gap)"))
  expect_identical(d$margin$text[d$margin$side == 3 & d$margin$font != 2], "this season: 1800")
  expect_identical(paste(d$margin$text[d$margin$side == 1], collapse = " "),
                   "1 of 22 steps could not be evaluated; the error column names the cause.")
  narrow <- tac_curve(normal$survey, "Bobs_a", 350, 1000, 20, normal$constraints)
  below <- drawn(narrow, 7, 4.6)$margin
  expect_identical(below$text[below$side == 1],
                   c("This season's Bobs_a, 2100, lies outside the sweep.", "Outside the sweep: EC_a = 300."))
})

test_that("a curve's columns are a data frame, its rows a curve", {
  cv <- tac_curve(normal$survey, "Bobs_a", 0, 1000, 20, normal$constraints)
  two <- cv[, c("Bobs_a", "TAC3_a")]
  expect_identical(class(two), "data.frame")
  expect_identical(two, as.data.frame(cv)[, c("Bobs_a", "TAC3_a")])
  expect_identical(capture.output(print(two[1:2, ])), capture.output(print(as.data.frame(cv)[1:2, c("Bobs_a", "TAC3_a")])))
  expect_identical(cv[, "TAC3_a"], cv$TAC3_a)
  low <- cv[cv$Bobs_a < 500, ]
  expect_s3_class(low, "tidra_curve")
  expect_identical(attr(low, "thresholds"), attr(cv, "thresholds"))
  expect_match(capture.output(print(low))[1], "^Bobs_a from 0 to 450: 10 points of the grid")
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
