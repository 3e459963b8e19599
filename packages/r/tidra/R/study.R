# The bookkeeping of a management strategy evaluation around tac():
# tac_step() carries last year's limits into this year's seasons, and
# performance() sums a study's results up per group and overall. The Python
# package has the same two functions, with the same numbers.

# The anchovy limits that may stand for last year's anchovy TAC.
anchovy_limits <- c("TAC1_a", "TAC2_a", "TAC3_a")
stage_flags <- c("EC_sardine", "EC_anchovy_initial", "EC_anchovy_revised", "EC_anchovy_final")

# Columns a result of tac() holds besides its keys.
# The result's own columns are those of one season that fails (its inputs
# missing), which has them all.
not_keys <- function() {
  s <- stats::setNames(as.list(rep(NA_real_, length(.survey_names()))), .survey_names())
  k <- stats::setNames(rep(1, length(.constraint_names())), .constraint_names())
  c(.constraint_names(), names(suppressWarnings(tac(s, k, stages = TRUE))), "avgw_a.1.", "avgw_a.2.")
}

# What made a result: tidra's version and the constraints given (NULL when
# the survey's columns hold them), and what else (...) made it.
with_provenance <- function(out, constraints, ...) {
  attr(out, "tidra_version") <- as.character(utils::packageVersion("tidra"))
  attr(out, "constraints") <- if (is.null(constraints)) NULL else unlist(constraints)
  more <- list(...)
  for (a in names(more)) attr(out, a) <- more[[a]]
  # A data.table keeps room for columns added by reference (:=): the
  # result gets its own, as data.table() would give it, once its
  # attributes are set (setting one copies the table without that room).
  if (inherits(out, "data.table") && requireNamespace("data.table", quietly = TRUE)) {
    out <- data.table::setalloccol(out)
  }
  out
}

# A key as the messages show it: sim = 3, scenario = low.
key_text <- function(by, values) {
  shown <- vapply(values, function(v) {
    if (is.numeric(v) && is.finite(v) && v == trunc(v)) format(v, scientific = FALSE) else as.character(v)
  }, "")
  paste(paste(by, "=", shown), collapse = ", ")
}

keys_list <- function(by, frame, rows) {
  shown <- vapply(utils::head(rows, 5L), function(i) key_text(by, lapply(frame[by], `[`, i)), "")
  more <- if (length(rows) > 5L) sprintf(" and %d more", length(rows) - 5L) else ""
  paste0(paste(shown, collapse = "; "), more)
}

# One string per row of the key columns: the same key, the same string.
key_strings <- function(frame, by) {
  if (!length(by)) return(rep("", nrow(frame)))
  # An integer and a double of the same value are one key (read.csv() gives
  # the one, arithmetic the other).
  do.call(paste, c(lapply(frame[by], function(v) if (is.numeric(v)) sprintf("%a", as.double(v)) else as.character(v)),
                   sep = "\r"))
}

# A row as tac()'s messages name it: by its number, and its name where the
# data frame has its own.
row_label <- function(frame, i) {
  if (.row_names_info(frame) > 0L) sprintf("%d (\"%s\")", i, rownames(frame)[i]) else as.character(i)
}

tac_step <- function(observations, previous = NULL, constraints = NULL, by = NULL, anchovy_lastyear = "TAC2_a",
                     stages = FALSE, threads = 1L, on_failure = c("warn", "error")) {
  call <- sys.call()
  if (!is.data.frame(observations)) {
    stop(simpleError(sprintf("observations must be a data frame (one row per season), not %s",
                             class(observations)[1L]), call))
  }
  if (!is.character(anchovy_lastyear) || length(anchovy_lastyear) != 1L || !anchovy_lastyear %in% anchovy_limits) {
    stop(simpleError(sprintf("anchovy_lastyear must be one of %s, not %s", paste(anchovy_limits, collapse = ", "),
                             paste(deparse(anchovy_lastyear), collapse = "")), call))
  }
  on_failure <- failure_word(on_failure, call)
  evaluate <- function(survey, mode) {
    r <- tryCatch(tac(survey, constraints, stages, threads, mode), error = function(e) stop(simpleError(
      conditionMessage(e), call)))
    with_provenance(r, constraints, anchovy_lastyear = anchovy_lastyear)
  }
  if (is.null(previous)) {
    return(withCallingHandlers(evaluate(observations, on_failure), warning = function(w) {
      warning(simpleWarning(conditionMessage(w), call))
      invokeRestart("muffleWarning")
    }))
  }
  if (!is.data.frame(previous)) {
    stop(simpleError(sprintf("previous must be last year's result of tac() or tac_step() (a data frame), not %s",
                             class(previous)[1L]), call))
  }
  for (c in c("current_y", "TAC_s", anchovy_lastyear)) {
    if (!c %in% names(previous)) {
      stop(simpleError(sprintf("previous has no column %s: give last year's result of tac() or tac_step()", c),
                       call))
    }
  }
  for (c in c("TAC_s_lastyear", "TAC_a_lastyear")) {
    if (c %in% trimws(names(observations))) {
      stop(simpleError(sprintf(paste0("observations hold %s, which tac_step() takes from last year's result; drop ",
                                      "the column, or give previous = NULL to take it from the observations"), c),
                       call))
    }
  }
  if (is.null(by)) {
    by <- names(observations)[!trimws(names(observations)) %in% not_keys() & names(observations) %in% names(previous)]
  } else {
    if (!is.character(by) || anyNA(by)) stop(simpleError("by must name the key columns", call))
    for (c in by) {
      if (!c %in% names(observations)) stop(simpleError(sprintf("observations has no key column %s, which by names",
                                                                c), call))
      if (!c %in% names(previous)) stop(simpleError(sprintf("previous has no key column %s, which by names", c),
                                                    call))
    }
  }
  if (!length(by) && !(nrow(observations) == 1L && nrow(previous) == 1L)) {
    stop(simpleError(paste0("observations and previous share no key column to match each season to last year's ",
                            "(a simulation's number, say): give by"), call))
  }
  obs_keys <- key_strings(observations, by)
  prev_keys <- key_strings(previous, by)
  for (side in list(list(observations, obs_keys, "observations"), list(previous, prev_keys, "previous"))) {
    doubled <- which(duplicated(side[[2L]]))
    if (length(doubled)) {
      first <- match(unique(side[[2L]][doubled]), side[[2L]])
      stop(simpleError(sprintf("%s hold more than one row for %s: the key columns (%s) must tell the seasons apart",
                               side[[3L]], keys_list(by, side[[1L]], first), paste(by, collapse = ", ")), call))
    }
  }
  at <- match(obs_keys, prev_keys)
  if (anyNA(at)) {
    stop(simpleError(sprintf("previous has no season for %s, of observations",
                             keys_list(by, observations, which(is.na(at)))), call))
  }
  gone <- which(!prev_keys %in% obs_keys)
  if (length(gone)) {
    stop(simpleError(sprintf("observations have no season for %s, of previous", keys_list(by, previous, gone)),
                     call))
  }
  year <- as.double(previous$current_y[at]) + 1
  if ("current_y" %in% names(observations)) {
    seen <- as.double(observations$current_y)
    off <- which(!(seen == year | is.na(year)) | (is.na(seen) & !is.na(year)))
    if (length(off)) {
      i <- off[1L]
      stop(simpleError(sprintf("observations' current_y is %s for %s, where last year's was %s: this year's must be one on",
                               format(seen[i]), key_text(by, lapply(observations[by], `[`, i)), format(year[i] - 1)),
                       call))
    }
  }
  lim_s <- as.double(previous$TAC_s[at])
  lim_a <- as.double(previous[[anchovy_lastyear]][at])
  prev_error <- if ("error" %in% names(previous)) as.character(previous$error[at]) else rep(NA_character_, length(at))
  gap <- is.na(lim_s) | is.na(lim_a) | is.na(year)
  survey <- observations
  survey$current_y <- year
  survey$TAC_s_lastyear <- ifelse(gap, NA_real_, lim_s)
  survey$TAC_a_lastyear <- ifelse(gap, NA_real_, lim_a)
  cause <- function(i) {
    said <- prev_error[i]
    if (is.na(said)) said <- sprintf("its %s is missing", if (is.na(lim_s[i])) "TAC_s" else anchovy_lastyear)
    sprintf("last year's season (%s) could not be evaluated, so TAC_s_lastyear and TAC_a_lastyear are missing: %s",
            key_text(by, lapply(observations[by], `[`, i)), said)
  }
  failed_before <- which(gap)
  if (on_failure == "error") {
    if (length(failed_before)) {
      i <- failed_before[1L]
      stop(simpleError(sprintf("row %s: %s", row_label(observations, i), cause(i)), call))
    }
    return(evaluate(survey, "error"))
  }
  out <- suppressWarnings(evaluate(survey, "warn"))
  if (length(failed_before)) {
    error <- out$error
    error[failed_before] <- vapply(failed_before, cause, "")
    out$error <- error
    out <- with_provenance(out, constraints, anchovy_lastyear = anchovy_lastyear)
  }
  failed <- which(!is.na(out$error))
  if (length(failed)) {
    warning(simpleWarning(sprintf("%d of %d rows could not be evaluated (their limits are NA); the first, row %s: %s",
                                  length(failed), nrow(out), row_label(observations, failed[1L]),
                                  out$error[failed[1L]]), call))
  }
  out
}

# ----- performance ---------------------------------------------------------------------

deciding_shares <- list(TAC_s = c("lower bound", "upper bound", "maximum reduction"),
                        TAC1_a = c("lower bound", "upper bound", "maximum reduction"),
                        TAC2_a = c("lower bound", "upper bound", "maximum reduction", "maximum increase"),
                        TAC3_a = c("lower bound", "upper bound", "maximum increase"))
share_names <- c("lower bound" = "share_lower_bound", "upper bound" = "share_upper_bound",
                 "maximum reduction" = "share_maximum_reduction", "maximum increase" = "share_maximum_increase")

# The mean over a group's simulations of each one's average annual variation.
aav_of <- function(v, year, sim) {
  rows <- if (is.null(sim)) list(seq_along(v)) else split(seq_along(v), match(sim, unique(sim)))
  each <- vapply(rows, function(r) {
    if (length(r) < 2L) return(NA_real_)
    x <- v[r][order(year[r], method = "radix")]
    total <- sum(x)
    if (total == 0) 0 else sum(abs(diff(x))) / total
  }, 0)
  mean(each)
}

performance <- function(results, by = NULL, simulation = "sim", year = "current_y", constraints = NULL,
                        deciding = TRUE) {
  call <- sys.call()
  if (!is.data.frame(results)) {
    stop(simpleError(sprintf("results must be a data frame (the results of tac()), not %s", class(results)[1L]),
                     call))
  }
  if (!isTRUE(deciding) && !isFALSE(deciding)) stop(simpleError("deciding must be TRUE or FALSE", call))
  if (!is.null(by) && (!is.character(by) || anyNA(by))) stop(simpleError("by must name the group columns", call))
  if (!is.null(simulation) && (!is.character(simulation) || length(simulation) != 1L || is.na(simulation))) {
    stop(simpleError("simulation must name one column, or be NULL", call))
  }
  if (!is.character(year) || length(year) != 1L || is.na(year)) stop(simpleError("year must name one column", call))
  if (is.null(constraints)) constraints <- attr(results, "constraints")
  limits <- .limit_names()
  for (c in c(by, simulation, year, limits, stage_flags)) {
    if (!c %in% names(results)) {
      hint <- if (c %in% stage_flags) ": give the results of tac(..., stages = TRUE)" else ""
      stop(simpleError(sprintf("results have no column %s%s", c, hint), call))
    }
  }
  frame <- as.data.frame(results)
  n <- nrow(frame)
  years <- as.double(frame[[year]])
  group_key <- key_strings(frame, by)
  # A simulation is one within its group: sim 1 of two scenarios is two
  # simulations, also among all rows.
  sims <- if (is.null(simulation)) NULL else paste(group_key, key_strings(frame, simulation), sep = "\n")
  within <- paste(if (is.null(sims)) group_key else sims, sprintf("%a", years), sep = "\n")
  twice <- which(duplicated(within))
  if (length(twice)) {
    i <- twice[1L]
    who <- key_text(c(by, simulation), lapply(frame[c(by, simulation)], `[`, i))
    stop(simpleError(sprintf("results hold the year %s = %s twice for %s: each simulation has one row a year", year,
                             format(years[i]), if (nzchar(who)) who else "the one simulation"), call))
  }
  given <- sub("^avgw_a\\.([12])\\.$", "avgw_a[\\1]", trimws(names(frame)))  # R's spelling of avgw_a[1], [2]
  if (deciding && is.null(constraints) && !all(.constraint_names() %in% given)) {
    stop(simpleError(paste0("the deciding stages need the constraints the seasons were evaluated with: give ",
                            "constraints, or results whose attribute constraints holds them (tac() sets it), ",
                            "or deciding = FALSE"), call))
  }
  failed <- Reduce(`|`, lapply(c(limits, stage_flags), function(c) is.na(frame[[c]])))
  if (any(failed)) {
    first <- which(failed)[1L]
    warning(simpleWarning(sprintf(paste0("%d of %d rows of results are failed seasons (their limits are NA); the ",
                                         "statistics of their groups are NA; the first, row %s"),
                                  sum(failed), n, row_label(results, first)), call))
  }
  decided <- NULL
  if (deciding) {
    decided <- lapply(deciding_shares, function(s) rep(NA_character_, n))
    for (i in which(!failed)) {
      st <- explain(frame[i, , drop = FALSE], constraints)$stages
      st <- st[st$decides & st$limit %in% names(decided), ]
      for (j in seq_len(nrow(st))) decided[[st$limit[j]]][i] <- st$stage[j]
    }
  }
  flag <- function(c) !is.na(frame[[c]]) & frame[[c]]
  ec_anchovy <- flag("EC_anchovy_initial") | flag("EC_anchovy_revised") | flag("EC_anchovy_final")
  ec_sardine <- flag("EC_sardine")
  statistics <- function(rows) {
    bad <- any(failed[rows])
    m <- length(rows)
    out_limit <- character()
    out_stat <- character()
    out_value <- double()
    for (l in limits) {
      v <- as.double(frame[[l]][rows])
      q <- if (bad) c(NA, NA) else stats::quantile(v, c(0.05, 0.95), names = FALSE, type = 7)
      s <- c(mean = mean(v), median = stats::median(v), q05 = q[1L], q95 = q[2L],
             aav = if (bad) NA_real_ else aav_of(v, years[rows], if (is.null(sims)) NULL else sims[rows]))
      if (deciding && l %in% names(deciding_shares)) {
        for (stage in deciding_shares[[l]]) {
          s[share_names[[stage]]] <- sum(decided[[l]][rows] == stage, na.rm = TRUE) / m
        }
      }
      if (bad) s[] <- NA_real_
      out_limit <- c(out_limit, rep(l, length(s)))
      out_stat <- c(out_stat, names(s))
      out_value <- c(out_value, unname(s))
    }
    ec <- c(p_ec_sardine = sum(ec_sardine[rows]) / m, p_ec_anchovy = sum(ec_anchovy[rows]) / m)
    if (bad) ec[] <- NA_real_
    list(limit = c(out_limit, NA, NA), statistic = c(out_stat, names(ec)), value = c(out_value, unname(ec)))
  }
  pieces <- list()
  if (length(by)) {
    first_rows <- which(!duplicated(group_key))
    ordered <- first_rows[do.call(order, c(unname(lapply(frame[by], `[`, first_rows)), method = "radix"))]
    for (i in ordered) {
      s <- statistics(which(group_key == group_key[i]))
      pieces[[length(pieces) + 1L]] <- c(lapply(frame[by], function(v) rep(v[i], length(s$value))), s)
    }
  }
  s <- statistics(seq_len(n))
  pieces[[length(pieces) + 1L]] <- c(lapply(frame[by], function(v) rep(v[NA_integer_], length(s$value))), s)
  columns <- lapply(c(by, "limit", "statistic", "value"), function(c) do.call(c_keep, lapply(pieces, `[[`, c)))
  names(columns) <- c(by, "limit", "statistic", "value")
  out <- structure(columns, class = "data.frame", row.names = .set_row_names(length(columns$value)))
  out$limit <- as.character(out$limit)
  # The caller's kind of table: a tibble stays a tibble.
  if (!identical(class(results), "data.frame")) class(out) <- class(results)
  with_provenance(out, constraints)
}

# c() that keeps a factor a factor (and a Date a Date) for the group columns.
c_keep <- function(...) {
  parts <- list(...)
  if (is.factor(parts[[1L]])) return(factor(unlist(lapply(parts, as.character)), levels = levels(parts[[1L]])))
  out <- do.call(c, parts)
  if (!is.null(attr(parts[[1L]], "class")) && is.null(attr(out, "class"))) class(out) <- class(parts[[1L]])
  out
}
