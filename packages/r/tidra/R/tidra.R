# The management procedure on R's data frames. The rules run in C++, the
# program's own; the C++ side checks every argument and builds the result,
# and says what went wrong as a message: here it is raised as an error (or a
# warning) of the user's own call.

survey_names <- function() .survey_names()
constraint_names <- function() .constraint_names()
limit_names <- function() .limit_names()

read_file_values <- function(read, path, call) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop(simpleError("path must be one file name", call))
  }
  r <- read(path.expand(path))
  if (is.character(r)) stop(simpleError(r, call))
  for (w in r$warnings) warning(simpleWarning(w, call))
  r$values
}

read_constraints <- function(path) read_file_values(.read_constraints, path, sys.call())
read_survey <- function(path) read_file_values(.read_survey, path, sys.call())

tac <- function(survey, constraints = NULL, stages = FALSE, threads = 1L, on_failure = c("warn", "error")) {
  if (!identical(on_failure, c("warn", "error"))) on_failure <- failure_word(on_failure, sys.call())
  r <- .tac(survey, constraints, stages, threads, on_failure)
  if (is.character(r)) stop(simpleError(r, sys.call()))
  if (is.null(r)) {
    # Stopped for Ctrl-C: R acts on the interrupt as it does anywhere.
    .act_on_interrupt()
    stop(simpleError("interrupted", sys.call()))
  }
  if (!is.null(r[[2L]])) warning(simpleWarning(r[[2L]], sys.call()))
  with_provenance(r[[1L]], constraints)
}

explain <- function(survey = NULL, constraints = NULL, directory = NULL, on_failure = c("warn", "error")) {
  # With dplyr loaded after tidra, tidra's explain masks dplyr's: a lazy
  # table's SQL is still dplyr's to explain.
  if (inherits(survey, "tbl_lazy") && isNamespaceLoaded("dplyr")) return(dplyr::explain(survey))
  explain_season(survey, constraints, directory, on_failure, sys.call())
}

explain_season <- function(survey, constraints, directory, on_failure, call) {
  strict <- failure_mode(on_failure, call)
  if (!is.null(directory)) {
    if (!is.null(survey) || !is.null(constraints)) {
      stop(simpleError("give either the season (survey and constraints) or a directory, not both", call))
    }
    if (!is.character(directory) || length(directory) != 1L || is.na(directory)) {
      stop(simpleError("directory must be one directory name", call))
    }
    directory <- path.expand(directory)
  } else if (is.null(survey)) {
    stop(simpleError("give the season (survey, and constraints unless the survey holds them) or a directory", call))
  }
  r <- .explain(survey, constraints, directory)
  if (is.character(r)) stop(simpleError(r, call))
  for (w in r$warnings) warning(simpleWarning(w, call))
  if (!r$ok) {
    if (strict) stop(simpleError(r$error, call))
    warning(simpleWarning(paste("the season could not be explained:", r$error), call))
  }
  r$stages <- structure(r$stages, class = "data.frame", row.names = .set_row_names(length(r$stages$limit)))
  r$biomass <- structure(r$biomass, class = "data.frame", row.names = .set_row_names(length(r$biomass$biomass)))
  structure(r, class = "tidra_explanation")
}

# on_failure as match.arg() takes it: the default, or one of "warn" and
# "error", abbreviated as far as it stays one of them ("e", "w").
failure_word <- function(on_failure, call) {
  if (identical(on_failure, c("warn", "error"))) return("warn")
  if (is.character(on_failure) && length(on_failure) == 1L && !is.na(on_failure) && nzchar(on_failure)) {
    i <- pmatch(on_failure, c("warn", "error"))
    if (!is.na(i)) return(c("warn", "error")[i])
  }
  stop(simpleError("on_failure must be \"warn\" or \"error\"", call))
}

failure_mode <- function(on_failure, call) identical(failure_word(on_failure, call), "error")
