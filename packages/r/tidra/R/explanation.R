# What an explanation shows at the console: a line for each limit with its
# value and the stage that decided it (print, format), the reason of that
# stage in the procedure's words (summary), every stage (as.data.frame).

# A number as the report shows it: six significant digits, no exponent for
# the sizes of biomasses and TACs.
shown_number <- function(x) vapply(x, function(v) if (is.na(v)) "NA" else format(v, digits = 6), "")

deciding_stages <- function(x) {
  st <- x$stages
  st[st$decides, c("limit", "label", "stage", "value", "why")]
}

format.tidra_explanation <- function(x, ...) {
  if (!x$ok) {
    return(c("A season tidra could not evaluate:", paste0("  ", x$error)))
  }
  d <- deciding_stages(x)
  d <- d[match(names(x$limits), d$limit), ]
  labels <- paste0(d$label, " (", d$limit, ")")
  values <- shown_number(x$limits)
  lines <- c("The nine limits of the season, and the stage that decided each:",
             paste0("  ", formatC(labels, width = -max(nchar(labels))), "  ",
                    formatC(values, width = max(nchar(values))), "  ", d$stage))
  ec <- c(EC_sardine = "sardine", EC_anchovy_initial = "anchovy (initial TAC)",
          EC_anchovy_revised = "anchovy (revised TAC)", EC_anchovy_final = "anchovy (final TAC)")
  on <- names(x$flags)[x$flags]
  lines <- c(lines, paste0("Exceptional circumstances: ",
                           if (length(on)) paste(ec[on], collapse = ", ") else "none"))
  s <- x$season
  # The season's own values, the same as Python's repr shows.
  lines <- c(lines, sprintf("Year index y = %s; gamma = %s, r_y = %s; Delta = %s, EC_a + Delta = %s",
                            shown_number(s[["y"]]), shown_number(s[["gamma"]]), shown_number(s[["r_y"]]),
                            shown_number(s[["Delta"]]), shown_number(s[["EC_a + Delta"]])))
  if (length(x$warnings)) lines <- c(lines, paste("The reader warned:", x$warnings))
  lines
}

print.tidra_explanation <- function(x, ...) {
  writeLines(format(x, ...))
  if (x$ok) writeLines("(summary() gives the reasons, as.data.frame() every stage of each limit)")
  invisible(x)
}

summary.tidra_explanation <- function(object, ...) {
  structure(list(ok = object$ok, error = object$error, deciding = if (object$ok) deciding_stages(object),
                 biomass = object$biomass, flags = object$flags),
            class = "summary.tidra_explanation")
}

print.summary.tidra_explanation <- function(x, ...) {
  if (!x$ok) {
    writeLines(c("A season tidra could not evaluate:", paste0("  ", x$error)))
    return(invisible(x))
  }
  width <- max(40L, getOption("width", 80L) - 4L)
  for (i in seq_len(nrow(x$deciding))) {
    d <- x$deciding[i, ]
    writeLines(paste0(d$label, " (", d$limit, ") = ", shown_number(d$value), ": ", d$stage))
    writeLines(strwrap(d$why, width = width, indent = 4L, exdent = 4L))
  }
  b <- x$biomass
  if (nrow(b)) {
    writeLines("The biomasses against their thresholds:")
    writeLines(paste0("  ", b$biomass, " ", shown_number(b$value), " is ", b$side, " ", b$threshold, " ",
                      shown_number(b$threshold_value)))
  }
  invisible(x)
}

as.data.frame.tidra_explanation <- function(x, row.names = NULL, optional = FALSE, ...) {
  d <- x$stages
  if (!is.null(row.names)) row.names(d) <- row.names
  d
}
