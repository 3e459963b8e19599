\name{tac}
\alias{tac}
\title{The nine catch limits of every season}
\description{
Applies the management procedure to every row of a data frame: the sardine
TAC, the initial, revised and final anchovy TACs, the three sardine bycatch
allowances and the two additional-season limits, bit for bit those of the
\code{tidra} program.
}
\usage{
tac(survey, constraints = NULL, stages = FALSE)
}
\arguments{
\item{survey}{a data frame with the 12 survey columns (see
\code{survey_names()}), one row per season, or a named numeric vector for one
season. A column named after a constraint overrides \code{constraints} for its
row; every other column is a key, carried through in front of the limits.}
\item{constraints}{a named numeric vector of constraints, as
\code{read_constraints} gives; \code{NULL} when the columns hold them all.}
\item{stages}{also return every stage value and the exceptional-circumstances
flags, as \code{tidra-batch --stages}.}
}
\value{
A data frame: the keys, \code{TAC_s}, \code{TAC1_a}, \code{TAC2_a},
\code{TAC3_a}, \code{TAC_add_a}, \code{TAB1}, \code{TAB2}, \code{TAB3},
\code{TAB_add} (then the stages), then \code{error}, \code{NA} where the row
was evaluated. A row that cannot be evaluated has \code{NA} limits and its
cause in \code{error}; the call then warns once, with the number of such rows
and the first cause. A missing survey column, a column that is not numeric,
an \code{NA} or non-finite input and an unknown constraint are errors naming
the column (and the row).
}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
tac(s, k)
seasons <- data.frame(sim = 1:3, t(s))
seasons$Bobs_a <- c(250, 1000, 2100)
tac(seasons, k)
}
