# The limits of one season over a grid of two of its inputs: the cells of
# tidra-curve --by, one row each.

tac_grid <- function(survey, input, from, to, steps = 100L, by, by_from, by_to, by_steps = 40L,
                     constraints = NULL, threads = 1L) {
  call <- sys.call()
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads != round(threads) ||
      threads < 1 || threads > 4096) {
    stop(simpleError("threads must be a whole number from 1 to 4096", call))
  }
  # As in tac_curve(), the constraints come last, by name: a named vector or
  # list where a number of steps belongs is surely them.
  for (arg in c("steps", "by_steps")) {
    v <- get(arg)
    if (is.list(v) || (!is.null(names(v)) && length(v) > 0L)) {
      stop(simpleError(sprintf(paste("%s must be a whole number from 1 to %s, not the constraints: tac_grid() takes",
                                     "them by name, after by_steps (constraints = k)"),
                               arg, if (arg == "steps") "1000000" else "100000"), call))
    }
  }
  if (missing(by)) stop(simpleError("by must name the second input to sweep", call))
  if (missing(by_from) || missing(by_to)) stop(simpleError("by needs by_from and by_to", call))
  table <- .grid(survey, input, from, to, steps, by, by_from, by_to, by_steps, constraints)
  if (is.character(table)) stop(simpleError(table, call))
  failed <- !is.na(table$error)
  if (any(failed)) {
    first <- which(failed)[1L]
    warning(simpleWarning(sprintf("%d of %d points could not be evaluated (the first at %s = %s, %s = %s: %s); their limits are NA",
                                  sum(failed), length(failed), input, format(table[[input]][first], digits = 15),
                                  by, format(table[[by]][first], digits = 15), table$error[first]), call))
  }
  structure(table, class = "data.frame", row.names = .set_row_names(length(table$error)))
}
