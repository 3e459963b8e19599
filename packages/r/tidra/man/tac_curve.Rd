\name{tac_curve}
\alias{tac_curve}
\alias{plot.tidra_curve}
\title{The limits with one input swept}
\description{
Evaluates one season again and again with one input (a survey input or a
control parameter) stepped from
\code{from} to \code{to}, as \code{tidra-curve} does, and plots the four TACs
with the thresholds the rules compare that input with as labelled vertical
lines.
}
\usage{
tac_curve(input, from, to, steps = 100L, survey, constraints = NULL)
\method{plot}{tidra_curve}(x, ...)
}
\arguments{
\item{input}{the input to sweep: a survey input (not \code{current_y}) or a control parameter.}
\item{from, to}{the first and the last value.}
\item{steps}{equal steps: \code{steps + 1} points, both ends included.}
\item{survey, constraints}{the season, as for \code{explain}.}
\item{x}{a curve from \code{tac_curve}.}
\item{...}{passed to \code{matplot}.}
}
\value{
A data frame of class \code{tidra_curve}: the swept value, the nine limits and
\code{error}, with the thresholds and the season's own value as attributes.
}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
curve <- tac_curve("Bobs_a", 0, 4000, 400, s, k)
plot(curve)
}
