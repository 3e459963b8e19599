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
# The legend's words for the marks, tidra-curve's.
threshold_words <- "threshold of the rules"
own_words <- "this season"
failed_words <- "step not evaluated (a gap)"

# A subset of a curve's rows that keeps every column is still a curve; one
# that leaves columns out is a plain data frame, which prints and plots as
# any other (a curve's print and plot need its input, refined and error).
`[.tidra_curve` <- function(x, ...) {
  r <- NextMethod()
  if (is.data.frame(r) && !all(names(x) %in% names(r))) return(unclass_curve(r))
  if (is.data.frame(r)) {
    for (a in c("input", "thresholds", "own", "title_words", "description")) attr(r, a) <- attr(x, a)
  }
  r
}

# R's numbered line types by their names, so that a number given for the
# curves sits beside the marks' hexadecimal dash patterns in the legend.
line_type_names <- function(lty) {
  if (!is.numeric(lty)) return(as.character(lty))
  named <- c("blank", "solid", "dashed", "dotted", "dotdash", "longdash", "twodash")
  i <- as.integer(lty)
  ifelse(i >= 0L & i <= 6L, named[pmin(pmax(i, 0L), 6L) + 1L], as.character(lty))
}

# Numbers on the figure, each with six significant digits of its own.
figure_number <- function(v) vapply(v, format, "", digits = 6)

# Words joined into lines no wider than WIDTH inches, as the device measures
# them at the given size and font.
wrap_to_width <- function(text, width, cex, font) {
  lines <- character(0)
  for (paragraph in strsplit(text, "\n", fixed = TRUE)[[1L]]) {
    words <- strsplit(paragraph, " ", fixed = TRUE)[[1L]]
    current <- ""
    for (w in words) {
      trial <- if (nzchar(current)) paste(current, w) else w
      if (nzchar(current) && graphics::strwidth(trial, "inches", cex = cex, font = font) > width) {
        lines <- c(lines, current)
        current <- w
      } else current <- trial
    }
    lines <- c(lines, current)
  }
  lines
}

# Labels at positions AT (inches from the left) on rows, each on the lowest
# row where it keeps clear of the labels already there.
label_rows <- function(at, widths, gap) {
  row <- integer(length(at))
  ends <- list()
  for (i in order(at)) {
    left <- at[i] - widths[i] / 2
    r <- 1L
    while (r <= length(ends) && any(abs(ends[[r]][, 1] - at[i]) < (ends[[r]][, 2] + widths[i]) / 2 + gap)) r <- r + 1L
    if (r > length(ends)) ends[[r]] <- matrix(numeric(0), ncol = 2)
    ends[[r]] <- rbind(ends[[r]], c(at[i], widths[i]))
    row[i] <- r
  }
  row
}

plot.tidra_curve <- function(x, limits = c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), legend = TRUE, ...) {
  call <- sys.call()
  input <- attr(x, "input")
  styles <- curve_styles()
  unknown <- setdiff(limits, styles$limit)
  if (length(unknown)) stop(simpleError(sprintf("\"%s\" is not a limit; the limits are %s", unknown[1L],
                                                paste(styles$limit, collapse = ", ")), call))
  if (!(isTRUE(legend) || isFALSE(legend) ||
        (is.character(legend) && length(legend) == 1L &&
         legend %in% c("bottomright", "bottom", "bottomleft", "left", "topleft", "top", "topright", "right", "center")))) {
    stop(simpleError(paste("legend must be TRUE (beside the plot), FALSE (none) or a place inside it:",
                           "\"topleft\", \"top\", \"topright\", \"left\", \"center\", \"right\",",
                           "\"bottomleft\", \"bottom\" or \"bottomright\""), call))
  }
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
  dots <- list(...)
  # The curves' own colours, widths and types may be given too, one per limit.
  line_args <- c("col", "lwd", "lty")
  for (a in line_args) if (!is.null(dots[[a]])) st[[a]] <- rep_len(dots[[a]], nrow(st))
  st$lty <- line_type_names(st$lty)
  # The title is drawn here, wrapped to the plot's width, not by plot.default.
  main <- if ("main" %in% names(dots)) dots$main else paste(title, "against", attr(x, "title_words"))
  title_args <- c("main", "cex.main", "font.main", "col.main", "line")
  frame <- utils::modifyList(list(xlab = paste0(toupper(substring(description, 1, 1)), substring(description, 2), ", ", input),
                                  ylab = what, xlim = range(xs), ylim = range(0, ys[ok, ], finite = TRUE)),
                             dots[setdiff(names(dots), c(line_args, title_args))])

  th <- attr(x, "thresholds")
  own <- attr(x, "own")
  sweep <- range(xs)
  th_inside <- th$value >= sweep[1L] & th$value <= sweep[2L]
  own_inside <- own >= sweep[1L] && own <= sweep[2L]
  failed <- !ok & !x$refined
  # What the plot cannot show, said under it as tidra-curve's chart says it.
  # The values on the figure have six significant digits, as TAC.out has.
  notes <- c(if (any(failed)) sprintf("%d of %d steps could not be evaluated; the error column names the cause.",
                                      sum(failed), sum(!x$refined)),
             if (!own_inside) sprintf("This season's %s, %s, lies outside the sweep.", input, figure_number(own)),
             if (any(!th_inside)) sprintf("Outside the sweep: %s.", paste0(th$name[!th_inside], " = ",
                                                                           figure_number(th$value[!th_inside]),
                                                                           collapse = ", ")))
  keys <- c(st$label, if (any(th_inside)) threshold_words, if (own_inside) own_words, if (any(failed)) failed_words)
  n_limits <- nrow(st)
  key_col <- c(st$col, if (any(th_inside)) threshold_style$col, if (own_inside) own_style$col, if (any(failed)) failed_colour)
  key_lwd <- c(st$lwd, if (any(th_inside)) threshold_style$lwd, if (own_inside) own_style$lwd, if (any(failed)) 1.3)
  key_lty <- c(st$lty, if (any(th_inside)) threshold_style$lty, if (own_inside) own_style$lty, if (any(failed)) "blank")
  key_pch <- c(rep(NA, length(keys) - any(failed)), if (any(failed)) 4)

  # The margins made for what goes around the data: the legend beside it
  # (below it when the device is too narrow for it beside), the threshold
  # labels and the title above it, the notes under the axis's label. All in
  # inches, as the device measures the words. The margins stay set when the
  # plot is drawn, as its coordinates do, so that what is added to it
  # afterwards (abline(), points()) lands on its data.
  # The figure region: the device, or its panel under par(mfrow).
  din <- graphics::par("fin")
  csi <- graphics::par("csi")
  cex <- graphics::par("cex")
  line_in <- csi * graphics::par("mex")  # one line of margin, in inches
  mar <- c(4.1, 4.1, 1, 1.2)
  legend_cex <- 0.8
  place <- if (isTRUE(legend)) "beside" else if (isFALSE(legend)) "none" else "inside"
  if (place == "beside") {
    key_width <- max(graphics::strwidth(keys, "inches", cex = legend_cex)) +
      (4 + 2.5) * graphics::par("cin")[1L] * legend_cex * cex
    if (key_width + 0.3 <= 0.4 * din[1L]) mar[4L] <- (key_width + 0.3) / line_in else place <- "below"
  }
  plot_width <- function() din[1L] - (mar[2L] + mar[4L]) * line_in
  note_cex <- 0.8
  note_lines <- unlist(lapply(notes, wrap_to_width, width = max(plot_width(), 1), cex = note_cex, font = 1))
  mar[1L] <- mar[1L] + length(note_lines) * note_cex
  if (place == "below") {
    per_row <- max(1L, floor(max(plot_width(), 1) / (max(graphics::strwidth(keys, "inches", cex = legend_cex)) +
                                                        6.5 * graphics::par("cin")[1L] * legend_cex * cex)))
    legend_rows <- ceiling(length(keys) / per_row)
    legend_top <- mar[1L] + 0.3
    mar[1L] <- legend_top + legend_rows * legend_cex * 1.25 + 0.3
  }
  title_cex <- if (is.null(dots$cex.main)) graphics::par("cex.main") else dots$cex.main
  title_font <- if (is.null(dots$font.main)) graphics::par("font.main") else dots$font.main
  title_col <- if (is.null(dots$col.main)) graphics::par("col.main") else dots$col.main
  title_lines <- if (is.null(main) || !nzchar(paste(main, collapse = ""))) character(0) else
    wrap_to_width(paste(main, collapse = "\n"), max(plot_width(), 1), title_cex, title_font)
  # A single word too wide for the plot is made smaller until it fits.
  widest_title <- if (length(title_lines)) max(graphics::strwidth(title_lines, "inches", cex = title_cex, font = title_font)) else 0
  if (widest_title > plot_width()) title_cex <- title_cex * max(plot_width(), 0.5) / widest_title
  label_cex <- 0.75
  labels <- c(if (any(th_inside)) paste0(th$name[th_inside], " = ", figure_number(th$value[th_inside])),
              if (own_inside) paste("this season:", figure_number(own)))
  label_at <- c(th$value[th_inside], if (own_inside) own)
  label_col <- c(rep("#333333", sum(th_inside)), if (own_inside) own_style$col)
  # The labels' rows, found where the plot will place them: the x range the
  # plot will have, spread over the plot's width.
  xlim <- frame$xlim
  usr_x <- if (isTRUE(frame$xaxs == "i")) xlim else xlim + c(-1, 1) * 0.04 * diff(xlim)
  visible <- label_at >= min(usr_x) & label_at <= max(usr_x)
  labels <- labels[visible]
  label_at <- label_at[visible]
  label_col <- label_col[visible]
  label_in <- (label_at - usr_x[1L]) / diff(usr_x) * plot_width()
  rows <- if (length(labels)) label_rows(label_in, graphics::strwidth(labels, "inches", cex = label_cex),
                                         gap = 0.08) else integer(0)
  label_height <- label_cex * 1.1
  labels_top <- 0.25 + max(c(0L, rows)) * label_height
  mar[3L] <- labels_top + 0.3 + length(title_lines) * title_cex * 1.2 + 0.3
  graphics::par(mar = mar)

  do.call(graphics::plot.default, c(list(x = NA_real_, y = NA_real_, type = "n", main = NULL), frame))
  if (any(th_inside)) {
    graphics::abline(v = th$value[th_inside], col = threshold_style$col, lwd = threshold_style$lwd,
                     lty = threshold_style$lty, lend = "butt")
  }
  if (own_inside) graphics::abline(v = own, col = own_style$col, lwd = own_style$lwd, lty = own_style$lty)
  for (i in seq_along(labels)) {
    graphics::mtext(labels[i], side = 3, at = label_at[i], line = 0.25 + (rows[i] - 1L) * label_height,
                    cex = label_cex * cex, col = label_col[i])
  }
  # The title's lines from the top down, clear of the labels below them.
  for (i in seq_along(title_lines)) {
    graphics::mtext(title_lines[i], side = 3, line = labels_top + 0.3 + (length(title_lines) - i) * title_cex * 1.2,
                    cex = title_cex * cex, font = title_font, col = title_col)
  }
  # Every point, those the refinement added included: around a breakpoint
  # they lie so close together that a jump is drawn vertical at its place.
  # A point that failed is NA, and breaks its curve there.
  for (i in seq_len(n_limits)) {
    graphics::lines(xs, ys[, i], col = st$col[i], lwd = st$lwd[i], lty = st$lty[i], lend = "butt", ljoin = "round")
  }
  usr <- graphics::par("usr")
  # The steps that could not be evaluated, as crosses on the axis, as tidra-curve marks them.
  if (any(failed)) graphics::points(xs[failed], rep(usr[3L], sum(failed)), pch = 4, col = failed_colour, lwd = 1.3,
                                    cex = 0.8, xpd = NA)
  for (i in seq_along(note_lines)) {
    graphics::mtext(note_lines[i], side = 1, line = 3.1 + i * note_cex, adj = 0, cex = note_cex * cex, col = "#333333")
  }
  if (place != "none") {
    args <- list(legend = keys, col = key_col, lwd = key_lwd, lty = key_lty, pch = key_pch, bty = "n",
                 cex = legend_cex, seg.len = 4)
    if (place == "inside") {
      do.call(graphics::legend, c(list(legend), args))
    } else if (place == "beside") {
      left <- graphics::grconvertX(graphics::grconvertX(usr[2L], "user", "inches") + 0.15, "inches", "user")
      do.call(graphics::legend, c(list(x = left, y = usr[4L], xpd = NA), args))
    } else {
      top <- graphics::grconvertY((mar[1L] - legend_top) * line_in, "inches", "user")
      do.call(graphics::legend, c(list(x = usr[1L], y = top, ncol = per_row, xjust = 0, yjust = 1, xpd = NA), args))
    }
  }
  invisible(x)
}
