# The management procedure on R's data frames. The rules run in C++, the
# program's own; here the inputs are checked and named, and the results
# shaped as data frames.

survey_names <- function() .survey_names()
constraint_names <- function() .constraint_names()

# Errors raised by the C++ side come out as errors of the user's call.
rethrow <- function(expr, call) {
  tryCatch(expr, error = function(e) stop(simpleError(conditionMessage(e), call)))
}

read_file_values <- function(read, path, call) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop(simpleError("path must be one file name", call))
  }
  r <- rethrow(read(path.expand(path)), call)
  for (w in r$warnings) warning(simpleWarning(w, call))
  r$values
}

read_constraints <- function(path) read_file_values(.read_constraints, path, sys.call())
read_survey <- function(path) read_file_values(.read_survey, path, sys.call())

# The constraints argument as a named double vector (a named list of
# single numbers is taken too).
constraint_vector <- function(constraints, call) {
  if (is.null(constraints)) return(structure(numeric(0), names = character(0)))
  if (is.list(constraints) && !is.data.frame(constraints)) {
    ok <- vapply(constraints, function(v) is.numeric(v) && length(v) == 1L, logical(1))
    if (!all(ok)) {
      stop(simpleError(sprintf("constraints: %s is not a single number", names(constraints)[!ok][1L]), call))
    }
    constraints <- unlist(constraints)
  }
  if (!is.numeric(constraints) || is.null(names(constraints)) || any(names(constraints) == "")) {
    stop(simpleError("constraints must be a named numeric vector (as read_constraints gives)", call))
  }
  storage.mode(constraints) <- "double"
  constraints
}

# One season as a named numeric vector, or a data frame of one row.
season_vector <- function(season, call) {
  if (is.data.frame(season)) {
    if (nrow(season) != 1L) stop(simpleError("give one season: a data frame of one row, or a named vector", call))
    inputs <- names(season)[names(season) %in% c(.survey_names(), .constraint_names())]
    for (n in inputs) check_numeric_column(season[[n]], n, call)
    season <- vapply(season[inputs], as.double, numeric(1))
  }
  if (!is.numeric(season) || is.null(names(season))) {
    stop(simpleError("the season must be a named numeric vector (as read_survey gives)", call))
  }
  storage.mode(season) <- "double"
  season
}

check_numeric_column <- function(v, name, call) {
  if (is.factor(v) || !is.numeric(v)) {
    kind <- if (is.factor(v)) "a factor" else paste0("of type ", typeof(v))
    stop(simpleError(sprintf("column %s is %s, not numeric", name, kind), call))
  }
}

tac <- function(survey, constraints = NULL, stages = FALSE) {
  call <- sys.call()
  if (is.numeric(survey) && !is.null(names(survey))) {
    survey <- as.data.frame(as.list(survey), check.names = FALSE)
  }
  if (!is.data.frame(survey)) {
    stop(simpleError("survey must be a data frame (one row per season) or a named numeric vector", call))
  }
  if (!is.logical(stages) || length(stages) != 1L || is.na(stages)) {
    stop(simpleError("stages must be TRUE or FALSE", call))
  }
  constraints <- constraint_vector(constraints, call)
  names_ <- names(survey)
  if (anyDuplicated(names_)) {
    stop(simpleError(sprintf("column %s is given twice", names_[anyDuplicated(names_)]), call))
  }
  inputs <- names_ %in% c(.survey_names(), .constraint_names())
  out_names <- .stage_names()
  taken <- c(out_names$limits, if (stages) c("y", out_names$stages, out_names$flags), "error")
  clash <- names_[!inputs & names_ %in% taken]
  if (length(clash)) {
    stop(simpleError(sprintf("key column %s has the name of an output column", clash[1L]), call))
  }
  columns <- lapply(names_[inputs], function(n) {
    v <- survey[[n]]
    check_numeric_column(v, n, call)
    as.double(v)
  })
  names(columns) <- names_[inputs]
  rows <- nrow(survey)
  r <- rethrow(.tac_columns(columns, constraints, stages, rows), call)

  error <- rep(NA_character_, rows)
  if (length(r$failed_rows)) {
    error[r$failed_rows] <- r$causes
    warning(simpleWarning(sprintf(
      "%d of %d rows could not be evaluated (their limits are NA); the first, row %d: %s",
      length(r$failed_rows), rows, r$failed_rows[1L], r$causes[1L]), call))
  }
  out <- c(as.list(survey[!inputs]), r$limits, if (stages) r$stages, list(error = error))
  structure(out, names = c(names_[!inputs], names(r$limits), if (stages) names(r$stages), "error"),
            class = "data.frame", row.names = .set_row_names(rows))
}

explain <- function(survey, constraints = NULL) {
  call <- sys.call()
  season <- season_vector(survey, call)
  constraints <- constraint_vector(constraints, call)
  r <- rethrow(.explain_season(season, constraints), call)
  structure(r, class = "data.frame", row.names = .set_row_names(length(r$limit)))
}

tac_curve <- function(input, from, to, steps = 100L, survey, constraints = NULL) {
  call <- sys.call()
  if (!is.character(input) || length(input) != 1L) stop(simpleError("input must be the name of one input", call))
  ok_number <- function(x) is.numeric(x) && length(x) == 1L && is.finite(x)
  if (!ok_number(from) || !ok_number(to) || !(from < to)) {
    stop(simpleError("from and to must be finite numbers, from below to", call))
  }
  if (!ok_number(steps) || steps != round(steps) || steps < 1 || steps > 1e6) {
    stop(simpleError("steps must be a whole number from 1 to 1000000", call))
  }
  season <- season_vector(survey, call)
  constraints <- constraint_vector(constraints, call)
  r <- rethrow(.curve(input, as.double(from), as.double(to), as.integer(steps), season, constraints), call)
  failed <- sum(!is.na(r$table$error))
  if (failed) {
    warning(simpleWarning(sprintf("%d of %d steps could not be evaluated; the first: %s", failed,
                                  length(r$table$error), r$table$error[!is.na(r$table$error)][1L]), call))
  }
  structure(r$table, class = c("tidra_curve", "data.frame"), row.names = .set_row_names(length(r$table$error)),
            input = input, thresholds = r$thresholds, own = r$own)
}

plot.tidra_curve <- function(x, ...) {
  input <- attr(x, "input")
  tacs <- c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a")
  labels <- c("sardine TAC", "initial anchovy TAC", "revised anchovy TAC", "final anchovy TAC")
  colours <- c("#1b9e77", "#d95f02", "#7570b3", "#e7298a")
  y <- as.matrix(as.data.frame(x)[tacs])
  matplot(x[[input]], y, type = "l", lty = 1:4, lwd = 2, col = colours, xlab = input, ylab = "TAC",
          main = paste("The four TACs against", input), ...)
  th <- attr(x, "thresholds")
  range_x <- range(x[[input]])
  inside <- th$x >= range_x[1L] & th$x <= range_x[2L]
  if (any(inside)) {
    abline(v = th$x[inside], col = "grey40", lty = 3)
    text(th$x[inside], par("usr")[4L], th$label[inside], pos = 1, cex = 0.8, col = "grey20")
  }
  own <- attr(x, "own")
  if (own >= range_x[1L] && own <= range_x[2L]) abline(v = own, col = "black")
  outside <- if (any(!inside)) paste0(th$label[!inside], " = ", format(th$x[!inside]), " (outside)") else character(0)
  legend("topleft", legend = c(labels, outside), col = c(colours, rep(NA, length(outside))),
         lty = c(1:4, rep(NA, length(outside))), lwd = 2, bty = "n", cex = 0.8)
  invisible(x)
}
