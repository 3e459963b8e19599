\name{explain}
\alias{explain}
\title{Why each limit of a season is what it is}
\description{
The stages of each rule for one season, in the order the rules apply them,
with the value after each, whether it applied and why: the record that
\code{tidra-explain} reports, as the rules made it while they ran.
}
\usage{
explain(survey, constraints = NULL)
}
\arguments{
\item{survey}{one season: a named numeric vector (or a data frame of one row)
of the 12 survey inputs, and of constraints that override \code{constraints}.}
\item{constraints}{a named numeric vector of constraints.}
}
\value{
A data frame with one row per stage: \code{limit}, \code{label}, \code{stage},
\code{value}, \code{applies}, \code{why}, \code{decides} (\code{TRUE} on the
stage that decided the limit) and \code{decided_by}.
}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
e <- explain(s, k)
e[e$decides, c("limit", "stage", "value")]
}
