\name{performance}
\alias{performance}
\title{A study's performance statistics, per group and overall}
\description{
For each limit of a study's results, per group (a scenario, say) and over all
rows: its mean, median and 5\% and 95\% quantiles, its average annual
variation, the shares of years each bound or cap decided it, and the
probabilities of sardine and anchovy exceptional circumstances.
}
\usage{
performance(results, by = NULL, simulation = "sim", year = "current_y",
            constraints = NULL, deciding = TRUE)
}
\arguments{
\item{results}{the results of \code{tac()} or \code{tac_step()} with
\code{stages = TRUE}, the years of every simulation stacked (one row a
simulation and year).}
\item{by}{the columns that form the groups; \code{NULL} for all rows only.}
\item{simulation}{the column that tells the simulations apart within a group;
\code{NULL} when a group is one simulation.}
\item{year}{the column that orders the years within a simulation.}
\item{constraints}{the constraints the seasons were evaluated with, for the
deciding stages; by default the attribute \code{constraints} of
\code{results}, which \code{tac()} sets.}
\item{deciding}{\code{TRUE} for the shares of the deciding constraints (an
explanation per season, about half a millisecond each).}
}
\value{
A long table of the class of \code{results}: the \code{by} columns (\code{NA}
on the overall rows, which come last), \code{limit} (\code{NA} for the
exceptional-circumstances probabilities), \code{statistic} and \code{value}.
Per limit: \code{mean}, \code{median}, \code{q05}, \code{q95} (quantiles of
type 7, R's default and numpy's \code{"linear"}) over the group's rows;
\code{aav}, the average annual variation: for each simulation, the sum over
consecutive years (in the order of \code{year}) of \eqn{|L_y - L_{y-1}|} over
the sum of \eqn{L_y} over all its years (0 where every \eqn{L_y} is 0,
\code{NA} for a simulation of one year), then the mean over the group's
simulations (a simulation is one of its group: \code{sim} 1 of two scenarios
is two); with \code{deciding}, for \code{TAC_s}, \code{TAC1_a}, \code{TAC2_a}
and \code{TAC3_a}, the share of years in which the lower bound, the upper
bound, the maximum reduction or the maximum increase of its rule decided it
(\code{share_lower_bound}, \code{share_upper_bound},
\code{share_maximum_reduction}, \code{share_maximum_increase}), the deciding
stage as \code{\link{explain}} reports it. Then \code{p_ec_sardine}, the share
of years with \code{EC_sardine}, and \code{p_ec_anchovy}, the share of years
with any of \code{EC_anchovy_initial}, \code{EC_anchovy_revised} and
\code{EC_anchovy_final} (each changes its rule's TAC). A group holding a
failed season has \code{NA} statistics, with one warning for the call. The
attributes \code{tidra_version} and \code{constraints} say what made it. The
Python package's \code{performance} gives the same numbers.
}
\seealso{\code{\link{tac_step}}, \code{\link{tac}}}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
r <- tac(data.frame(sim = 1, t(s))[c(1, 1, 1), ], k, stages = TRUE)
r$current_y <- r$current_y + 0:2
p <- performance(r)
p[p$limit \%in\% "TAC_s", ]
}
