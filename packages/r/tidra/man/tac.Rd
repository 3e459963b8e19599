\name{tac}
\alias{tac}
\title{The nine catch limits of every season}
\description{
Applies the management procedure to every row of a data frame: the sardine
TAC, the initial, revised and final anchovy TACs, the three sardine bycatch
allowances and the two additional-season limits, bit for bit those of the
\code{tidra} program. One call per simulated year for all simulations is the
cheapest way to use it in a management strategy evaluation; one call per
season costs about a third of the rules written as a plain R function.
}
\usage{
tac(survey, constraints = NULL, stages = FALSE, threads = 1L,
    on_failure = c("warn", "error"))
}
\arguments{
\item{survey}{a data frame (also a tibble or a data.table) with the 12 survey
columns (see \code{survey_names()}), one row per season; or, for one season,
a named numeric vector (as \code{read_survey} gives) or a named list of single
values. A column named after a constraint overrides \code{constraints} for its
row (so a data frame of all the inputs needs no \code{constraints}); every other
column is a key, carried through. The names are taken as \code{tidra-batch}
takes its header: blanks around a name do not count, and R's own spelling of
\code{avgw_a[1]} and \code{avgw_a[2]}, \code{avgw_a.1.} and \code{avgw_a.2.}
(as \code{read.csv()} and \code{data.frame()} repair them), names those
constraints, here and in \code{constraints}: no \code{check.names = FALSE} is
needed.}
\item{constraints}{the constraints: a named numeric vector, as
\code{read_constraints} gives, or a named list of single numbers; \code{NULL}
when the survey's columns hold them all. A constraint that changes from season
to season is a column of the survey, not a vector here.}
\item{stages}{\code{TRUE} to return every stage value and the
exceptional-circumstances flags too, as \code{tidra-batch --stages} does.}
\item{threads}{the number of threads, a whole number from 1 to 4096: the rows
are split into as many blocks, and the result is the same, bit for bit, for
any number.}
\item{on_failure}{\code{"warn"}: a season that cannot be evaluated is a failed
row, and the call warns once; \code{"error"}: the call stops at the first,
naming its row.}
}
\value{
A table of the caller's class (a data frame, a tibble, a data.table) with the
caller's row names: every column of \code{survey} in its place, then
\code{TAC_s}, \code{TAC1_a}, \code{TAC2_a}, \code{TAC3_a}, \code{TAC_add_a},
\code{TAB1}, \code{TAB2}, \code{TAB3}, \code{TAB_add}; with \code{stages}, the
year index \code{y} (integer), the stage values (double) and the four
exceptional-circumstances flags (logical); then \code{error}, \code{NA} where
the row was evaluated. A one-season vector or list gives a data frame of one
row.

The attributes \code{tidra_version} (the package's version) and
\code{constraints} (the constraints given, a named numeric vector; \code{NULL}
when the survey's columns held them) say what made the result.

A row that cannot be evaluated (a divisor that is zero, a year outside the
indices) has \code{NA} limits and its cause in \code{error}, and the call warns
once with the number of such rows and the first of them. A bad call is an error
of the call, and no row is evaluated: a missing survey column, a column that is
not a plain number (a character, factor, logical, complex, Date or integer64
column, a matrix), a column shorter or longer than the table, a column or a
constraint given twice (also under two spellings, \code{avgw_a[1]} and
\code{avgw_a.1.}), a key named like a column of the result (\code{TAC_s}), a
name that differs from an input only in case or is one character away from it,
an unknown constraint, a bad \code{threads}.
}
\seealso{\code{\link{explain}} for why each limit of a season is what it is,
\code{\link{tac_curve}} for a limit against one input, and
\code{vignette("mse", package = "tidra")}.}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
tac(s, k)
# Three seasons, the last with its own beta.
seasons <- data.frame(sim = 1:3, t(s), beta = c(0.12, 0.12, 0.2))
seasons$Bobs_a <- c(250, 1000, 2100)
tac(seasons, k)[c("sim", "Bobs_a", "beta", "TAC_s", "TAC1_a", "TAC3_a", "error")]
# A season that cannot be evaluated is a failed row, with one warning.
seasons$current_y[2] <- 0.5
tac(seasons, k)[c("sim", "TAC_s", "error")]
}
