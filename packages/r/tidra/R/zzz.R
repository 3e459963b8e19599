# dplyr has a generic explain() (for the SQL of a lazy table): attached
# after tidra, it masks tidra's. So that explain(season, constraints) still
# explains a season then, tidra's explain is registered as dplyr's method
# for what a season is (a data frame, a named vector or list) and for a call
# with no season (explain(directory = ...)); dplyr's own methods (a lazy
# table's) are more specific and keep theirs. Registered when dplyr is
# loaded, whenever that is: tidra does not need dplyr.
.onLoad <- function(libname, pkgname) {
  register <- function(...) {
    ns <- asNamespace("dplyr")
    for (cls in c("data.frame", "numeric", "integer", "list", "NULL", "default")) {
      # A method dplyr itself (or a package of its) registered stays.
      if (is.null(utils::getS3method("explain", cls, optional = TRUE, envir = ns))) {
        registerS3method("explain", cls, explain_through_dplyr, envir = ns)
      }
    }
  }
  if (isNamespaceLoaded("dplyr")) register()
  setHook(packageEvent("dplyr", "onLoad"), register)
}

# dplyr's explain(x, ...) dispatched here: the season is x (missing for
# explain(directory = ...)), the rest is tidra's.
explain_through_dplyr <- function(x, ...) {
  call <- sys.call()
  call[[1L]] <- as.name("explain")  # the user's call, not the method's name
  args <- list(...)
  if (!missing(x)) args <- c(list(x), args)
  formals_ <- c("survey", "constraints", "directory", "on_failure")
  given <- names(args)
  if (is.null(given)) given <- rep("", length(args))
  unnamed <- formals_[!formals_ %in% given]
  given[given == ""] <- unnamed[seq_len(sum(given == ""))]
  names(args) <- given
  bad <- setdiff(given, formals_)
  if (length(bad)) stop(simpleError(sprintf("unused argument %s", bad[1L]), call))
  explain_season(args$survey, args$constraints, args$directory,
                 if (is.null(args$on_failure)) c("warn", "error") else args$on_failure, call)
}
