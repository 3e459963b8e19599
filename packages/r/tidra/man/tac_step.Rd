\name{tac_step}
\alias{tac_step}
\title{This year's seasons from the observations and last year's result}
\description{
One year of a management strategy evaluation: \code{tac()} on this year's
observations from the operating model, with the three inputs that last year
fixes carried from last year's result, each season matched to its own by the
key columns: \code{current_y} one on, \code{TAC_s_lastyear} from last year's
\code{TAC_s} and \code{TAC_a_lastyear} from last year's revised anchovy TAC
\code{TAC2_a} (\code{anchovy_lastyear}). The first year (\code{previous =
NULL}) takes them from the observations.
}
\usage{
tac_step(observations, previous = NULL, constraints = NULL, by = NULL,
         anchovy_lastyear = "TAC2_a", stages = FALSE, threads = 1L,
         on_failure = c("warn", "error"))
}
\arguments{
\item{observations}{a data frame (a tibble, a data.table) of this year's survey
inputs, one row per season (a simulation, say), with the key columns that tell
the seasons apart. With \code{previous}, it may hold \code{current_y} (which
must then be last year's plus one) and must not hold \code{TAC_s_lastyear} or
\code{TAC_a_lastyear}; without, it holds all 12 survey inputs.}
\item{previous}{last year's result of \code{tac()} or \code{tac_step()}, the
same keys, one row each; \code{NULL} for the first year.}
\item{constraints}{as \code{\link{tac}} takes them.}
\item{by}{the key columns that match each season to last year's; by default
the key columns the two tables share (columns that are no input, constraint
or result of \code{tac()}).}
\item{anchovy_lastyear}{the limit of last year that becomes
\code{TAC_a_lastyear}: \code{"TAC2_a"}, \code{"TAC1_a"} or \code{"TAC3_a"}. The
procedure places \code{TAC_a_lastyear} as last year's element of the revised
anchovy TAC (\code{TAC2_a} of the year before), against which this year's
initial and revised TACs are constrained (the maximum reduction); hence
\code{"TAC2_a"}.}
\item{stages, threads, on_failure}{as \code{\link{tac}} takes them.}
}
\value{
\code{tac()}'s result, of the class of \code{observations}: its columns in
their place, then the carried \code{current_y} (unless it holds it),
\code{TAC_s_lastyear} and \code{TAC_a_lastyear}. A season whose last year
failed (\code{NA} limits) has \code{NA} limits and its cause in \code{error},
last year's cause quoted, and counts in the call's one warning; with
\code{on_failure = "error"} the call stops there. The attributes
\code{tidra_version}, \code{constraints} and \code{anchovy_lastyear} say what
made the result.

An error of the call, nothing evaluated: keys that do not match one to one
(the key values missing or doubled named), a column of last year's result
missing, an observed \code{current_y} that is not last year's plus one, a
carried input that the observations hold too, and what \code{tac()} refuses.
}
\seealso{\code{\link{tac}}, \code{\link{performance}}}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
first <- data.frame(sim = 1:2, t(s))
r <- tac_step(first, NULL, k)
nxt <- first[setdiff(names(first), c("current_y", "TAC_s_lastyear", "TAC_a_lastyear"))]
nxt$Bobs_a <- c(800, 1600)
r <- tac_step(nxt, r, k)
r[c("sim", "current_y", "TAC_s_lastyear", "TAC_a_lastyear", "TAC_s", "TAC2_a")]
}
