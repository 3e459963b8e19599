# The limits of one season as one of its inputs is swept, refined at the
# rules' breakpoints as tidra-curve refines them, and its plot.

tac_curve <- function(survey, input, from, to, steps = 100L, constraints = NULL, threads = 1L) {
  call <- sys.call()
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads != round(threads) ||
      threads < 1 || threads > 4096) {
    stop(simpleError("threads must be a whole number from 1 to 4096", call))
  }
  # tac() and explain() take the constraints second; here they follow
  # steps, and a named vector or list in the place of steps is surely them.
  if (is.list(steps) || (!is.null(names(steps)) && length(steps) > 0L)) {
    stop(simpleError(paste("steps must be a whole number from 1 to 1000000, not the constraints: tac_curve() takes",
                           "them by name, after steps (constraints = k)"), call))
  }
  r <- .curve(survey, input, from, to, steps, constraints)
  if (is.character(r)) stop(simpleError(r, call))
  table <- r$table
  grid <- !table$refined
  failed <- grid & !is.na(table$error)
  if (any(failed)) {
    first <- which(failed)[1L]
    warning(simpleWarning(sprintf("%d of %d steps could not be evaluated (the first at %s = %s: %s); their limits are NA",
                                  sum(failed), sum(grid), input, format(table[[input]][first], digits = 15),
                                  table$error[first]), call))
  }
  structure(table, class = c("tidra_curve", "data.frame"), row.names = .set_row_names(length(table$error)),
            input = input, thresholds = structure(r$thresholds, class = "data.frame",
                                                  row.names = .set_row_names(length(r$thresholds$name))),
            own = r$own, title_words = r$title_words, description = r$description)
}

print.tidra_curve <- function(x, ...) {
  input <- attr(x, "input")
  grid <- !x$refined
  th <- attr(x, "thresholds")
  cat(sprintf("%s from %s to %s: %d points of the grid, %d added at the breakpoints\n",
              input, format(min(x[[input]])), format(max(x[[input]])), sum(grid), sum(!grid)))
  if (nrow(th)) cat("Thresholds:", paste0(th$name, " = ", format(th$value), collapse = ", "), "\n")
  cat(sprintf("The season's own %s = %s\n", input, format(attr(x, "own"))))
  failed <- sum(!is.na(x$error[grid]))
  if (failed) cat(sprintf("%d points of the grid could not be evaluated\n", failed))
  print(utils::head(as.data.frame(unclass_curve(x)), 6L), ...)
  if (nrow(x) > 6L) cat(sprintf("... %d more points (as.data.frame() gives them all)\n", nrow(x) - 6L))
  invisible(x)
}

unclass_curve <- function(x) {
  structure(unclass(x)[names(x)], class = "data.frame", row.names = .set_row_names(nrow(x)))
}

as.data.frame.tidra_curve <- function(x, ...) unclass_curve(x)

summary.tidra_curve <- function(object, ...) {
  input <- attr(object, "input")
  ok <- is.na(object$error)
  limits <- limit_names()
  ranges <- t(vapply(limits, function(n) {
    v <- object[[n]][ok]
    if (length(v)) range(v) else c(NA_real_, NA_real_)
  }, numeric(2)))
  structure(list(input = input, from = min(object[[input]]), to = max(object[[input]]),
                 points = nrow(object), refined = sum(object$refined), failed = sum(!ok),
                 limits = data.frame(limit = limits, lowest = ranges[, 1], highest = ranges[, 2], row.names = NULL),
                 thresholds = attr(object, "thresholds"), own = attr(object, "own")),
            class = "summary.tidra_curve")
}

print.summary.tidra_curve <- function(x, ...) {
  cat(sprintf("%s from %s to %s: %d points (%d added at the breakpoints), %d not evaluated\n", x$input,
              format(x$from), format(x$to), x$points, x$refined, x$failed))
  if (nrow(x$thresholds)) cat("Thresholds:", paste0(x$thresholds$name, " = ", format(x$thresholds$value), collapse = ", "), "\n")
  cat(sprintf("The season's own %s = %s\n", x$input, format(x$own)))
  cat("The limits over the sweep:\n")
  print(x$limits, row.names = FALSE, ...)
  invisible(x)
}

# tidra-curve's styles (curve/chart.cpp), one for each limit in the order of
# TAC.out (its short name and label from the package's C++, as tidra names
# them): its colours and stroke widths in pixels, and its SVG dash patterns
# as R's line types, each dash and gap given in units of the line's width as
# R counts them (the SVG's pixels divided by the stroke width, rounded), so
# that a dash is as long against its line as in tidra-curve's chart.
curve_styles <- function() data.frame(
  limit = limit_names(),
  label = .limit_labels(),
  col = c("#0072B2", "#D55E00", "#009E73", "#882255", "#000000", "#888822", "#117733", "#AA4499", "#666666"),
  lwd = c(2.4, 3.6, 2.4, 2.6, 1.8, 2.4, 2.4, 2.6, 1.8),
  lty = c("solid", "solid", "42", "11", "6212", "solid", "42", "11", "6212"),
  stringsAsFactors = FALSE)
# The thresholds: grey, dashed 5 4 at 1.2 pixels; the season's own value: black, solid, 1.4.
threshold_style <- list(col = "#555555", lwd = 1.2, lty = "43")
own_style <- list(col = "#000000", lwd = 1.4, lty = "solid")
failed_colour <- "#B00020"

plot.tidra_curve <- function(x, limits = c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), legend = TRUE, ...) {
  call <- sys.call()
  input <- attr(x, "input")
  styles <- curve_styles()
  unknown <- setdiff(limits, styles$limit)
  if (length(unknown)) stop(simpleError(sprintf("\"%s\" is not a limit; the limits are %s", unknown[1L],
                                                paste(styles$limit, collapse = ", ")), call))
  ok <- is.na(x$error)
  if (!any(ok)) {
    stop(simpleError(sprintf("no point of the curve could be evaluated, so there is nothing to draw: %s",
                             x$error[1L]), call))
  }
  st <- styles[match(limits, styles$limit), ]
  xs <- x[[input]]
  ys <- as.matrix(as.data.frame(unclass_curve(x))[limits])
  tabs <- startsWith(limits, "TAB")
  what <- if (all(tabs)) "TAB" else if (any(tabs)) "Catch limit" else "TAC"
  # The title tidra-curve gives the same limits (a long list shortened to "Catch limits").
  anchovy_tacs <- !tabs & limits != "TAC_s"
  title <- if (identical(limits, c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"))) "Sardine and anchovy TACs" else
    if (length(limits) > 1L && all(tabs)) "Sardine TABs" else
    if (length(limits) > 1L && all(anchovy_tacs)) "Anchovy TACs" else
    if (length(limits) > 4L) "Catch limits" else {
      words <- c(st$label[1L], tolower(substring(st$label[-1L], 1, 1)))
      words[-1L] <- paste0(words[-1L], substring(st$label[-1L], 2))
      if (length(words) > 1L) paste(paste(words[-length(words)], collapse = ", "), "and", words[length(words)]) else words
    }
  description <- attr(x, "description")
  defaults <- list(main = paste(title, "against", attr(x, "title_words")),
                   xlab = paste0(toupper(substring(description, 1, 1)), substring(description, 2), ", ", input),
                   ylab = what, xlim = range(xs), ylim = range(0, ys[ok, ], finite = TRUE))
  dots <- list(...)
  # The curves' own colours, widths and types may be given too, one per limit.
  line_args <- c("col", "lwd", "lty")
  for (a in line_args) if (!is.null(dots[[a]])) st[[a]] <- rep_len(dots[[a]], nrow(st))
  frame <- utils::modifyList(defaults, dots[setdiff(names(dots), line_args)])
  do.call(graphics::plot.default, c(list(x = NA_real_, y = NA_real_, type = "n"), frame))
  th <- attr(x, "thresholds")
  inside <- th$value >= min(xs) & th$value <= max(xs)
  if (any(inside)) {
    graphics::abline(v = th$value[inside], col = threshold_style$col, lwd = threshold_style$lwd,
                     lty = threshold_style$lty, lend = "butt")
    # Labels of thresholds close together go on two lines, one above the other.
    at <- th$value[inside]
    line <- 0.15 + 0.85 * (seq_along(at) - 1L) %% 2L
    graphics::mtext(th$name[inside], side = 3, at = at, line = line, cex = 0.75, col = "#333333")
  }
  own <- attr(x, "own")
  own_inside <- own >= min(xs) && own <= max(xs)
  if (own_inside) {
    graphics::abline(v = own, col = own_style$col, lwd = own_style$lwd, lty = own_style$lty)
  }
  # Every point, those the refinement added included: around a breakpoint
  # they lie so close together that a jump is drawn vertical at its place.
  # A point that failed is NA, and breaks its curve there.
  for (i in seq_len(nrow(st))) {
    graphics::lines(xs, ys[, i], col = st$col[i], lwd = st$lwd[i], lty = st$lty[i], lend = "butt", ljoin = "round")
  }
  failed <- !ok & !x$refined
  if (any(failed)) graphics::rug(xs[failed], col = failed_colour, lwd = 1.3)
  if (isTRUE(legend)) legend <- emptiest_corner(xs, ys, graphics::par("usr"))
  if (is.character(legend)) {
    marks <- c(any(inside), own_inside)
    keys <- c(st$label, c("threshold", "the season's own value")[marks])
    graphics::legend(legend, legend = keys, col = c(st$col, c(threshold_style$col, own_style$col)[marks]),
                     lwd = c(st$lwd, c(threshold_style$lwd, own_style$lwd)[marks]),
                     lty = c(st$lty, c(threshold_style$lty, own_style$lty)[marks]),
                     bty = "n", cex = 0.8, seg.len = 4)
  }
  invisible(x)
}

# The corner of the plot the curves leave most room in, for the legend.
emptiest_corner <- function(xs, ys, usr) {
  fx <- (xs - usr[1L]) / (usr[2L] - usr[1L])
  corners <- c("topleft", "topright", "bottomleft", "bottomright")
  crowd <- vapply(corners, function(corner) {
    in_x <- if (grepl("left", corner)) fx < 0.4 else fx > 0.6
    fy <- (ys - usr[3L]) / (usr[4L] - usr[3L])
    in_y <- if (grepl("top", corner)) fy > 0.55 else fy < 0.45
    sum(in_x & in_y, na.rm = TRUE)
  }, numeric(1))
  corners[which.min(crowd)]
}
