\name{tac_grid}
\alias{tac_grid}
\title{The limits of a season over a grid of two inputs}
\description{
Evaluates one season at every cell of a grid of two of its inputs (each a
survey input but \code{current_y}, or a constraint): \code{input} stepped from
\code{from} to \code{to} at each point of \code{by} from \code{by_from} to
\code{by_to}, every other input as the season has it. The cells are those of
\code{tidra-curve --by} (its heat map's CSV), in the same order, their limits
bit for bit the same.
}
\usage{
tac_grid(survey, input, from, to, steps = 100L, by, by_from, by_to, by_steps = 40L,
         constraints = NULL, threads = 1L)
}
\arguments{
\item{survey}{one season, as for \code{\link{explain}}: a named vector, a
named list or a data frame of one row. First, so that a season pipes into
it.}
\item{input}{the first input to sweep, by name (\code{"Bobs_a"}).}
\item{from, to}{its first and last value, finite, \code{from} below \code{to}.}
\item{steps}{its equal steps, 1 to 1,000,000: \code{steps + 1} points, both
ends included, as in \code{\link{tac_curve}}.}
\item{by}{the second input to sweep, another than \code{input}.}
\item{by_from, by_to}{its first and last value, as \code{from} and \code{to}.}
\item{by_steps}{its equal steps, 1 to 100,000. The grid has at most 250,000
cells: \code{(steps + 1) * (by_steps + 1)}.}
\item{constraints}{the constraints, as for \code{\link{tac}}.}
\item{threads}{as for \code{\link{tac}}, a whole number from 1 to 4096.}
}
\value{
A data frame of one row per cell, \code{input} running through its points at
each point of \code{by} in turn: a column named after each input, the nine
limits (\code{NA} where a cell could not be evaluated) and \code{error} (the
cause there, else \code{NA}). When cells cannot be evaluated the call warns
once, naming how many and the first.
}
\seealso{\code{\link{tac_curve}}, \code{\link{tac}}.}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
g <- s |> tac_grid("Bobs_a", 0, 2500, 50, "NRecobs_a", 0, 800, 40, k)
head(g)
# The final anchovy TAC over the grid, as tidra-curve's heat map shows it.
z <- matrix(g$TAC3_a, nrow = 51)
image(unique(g$Bobs_a), unique(g$NRecobs_a), z, xlab = "Bobs_a", ylab = "NRecobs_a")
}
