\name{tac_curve}
\alias{tac_curve}
\alias{plot.tidra_curve}
\alias{print.tidra_curve}
\alias{summary.tidra_curve}
\alias{print.summary.tidra_curve}
\alias{as.data.frame.tidra_curve}
\alias{[.tidra_curve}
\title{The limits of a season as one input is swept}
\description{
Evaluates one season again and again with one input (a survey input but
\code{current_y}, or a constraint) stepped from \code{from} to \code{to}, every
other input as the season has it, and adds points where the rules change
course, as \code{tidra-curve} does: between two points of the grid on
different branches of the rules, points are added by bisection until the
change lies between two doubles next to each other, and each threshold is
evaluated at its value and on both sides of it. A jump is then drawn as a
vertical line at its threshold, and a kink at its place.
}
\usage{
tac_curve(survey, input, from, to, steps = 100L, constraints = NULL, threads = 1L)
\method{plot}{tidra_curve}(x, limits = c("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), legend = TRUE, ...)
\method{print}{tidra_curve}(x, ...)
\method{summary}{tidra_curve}(object, ...)
\method{as.data.frame}{tidra_curve}(x, ...)
\method{[}{tidra_curve}(x, ...)
}
\arguments{
\item{survey}{one season, as for \code{\link{explain}}: a named vector, a
named list or a data frame of one row. First, so that a season pipes into
it.}
\item{input}{the input to sweep, by name (\code{"Bobs_a"},
\code{"avgw_a[1]"}).}
\item{from, to}{the first and the last value, finite, \code{from} below
\code{to}.}
\item{steps}{equal steps from \code{from} to \code{to}, 1 to 1,000,000:
\code{steps + 1} points of the grid, both ends included.}
\item{constraints}{the constraints, as for \code{\link{tac}}.}
\item{threads}{as for \code{\link{tac}}, a whole number from 1 to 4096.}
\item{x, object}{a curve.}
\item{limits}{the limits to draw, by name.}
\item{legend}{\code{TRUE} to draw the legend beside the plot, in a margin
made for it (below the plot when the device is too narrow for it beside),
\code{FALSE} for none, or a place inside the plot: a keyword of
\code{legend()} such as \code{"bottomright"}.}
\item{...}{for \code{[}, the rows and columns as for a data frame; for \code{plot}, passed on to \code{plot.default} (\code{main},
\code{xlab}, \code{ylab}, \code{xlim}, \code{ylim}, \code{log}, ...; \code{main},
\code{cex.main}, \code{font.main} and \code{col.main} for the title); \code{col},
\code{lwd} and \code{lty} (a name, a number or a dash pattern) set the
curves', recycled over the limits. Not used by the other methods.}
}
\value{
A data frame of class \code{tidra_curve}, in order of the swept input: a
column named after the input, the nine limits (\code{NA} where a point could
not be evaluated), \code{refined} (\code{TRUE} for a point added at a
breakpoint, \code{FALSE} for a point of the grid) and \code{error}; its
attributes \code{input}, \code{thresholds} (a data frame of \code{name} and
\code{value}) and \code{own} (the season's own value of the input). When points
of the grid cannot be evaluated the call warns once. Its rows (\code{cv[i, ]})
are a curve still; a choice of its columns (\code{cv[, c("Bobs_a", "TAC3_a")]})
is a plain data frame.

\code{plot} draws the limits over every point, the refined ones included, in
\code{tidra-curve}'s colours, widths and dash patterns, the thresholds as
grey dashed lines labelled with their values above the plot
(\code{EC_a = 300}) and the season's own value as a black line
(\code{this season: 2100}); points of the grid that could not be evaluated
leave gaps, each marked by a red cross on the axis, with an entry in the
legend. The title is wrapped to the plot's width, made smaller only when one
word is wider than it; under the axis a note says how many steps could not be
evaluated, and when the season's own value or a threshold lies outside the
sweep. The margins are made to hold the legend, labels, title and notes, and
stay so after the plot (\code{par("mar")}), so that what is added to it
lands on its data. It returns the curve, invisibly. A curve none of whose
points could be evaluated is an error naming the cause.
}
\seealso{\code{\link{tac}}, \code{\link{explain}}.}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
cv <- s |> tac_curve("Bobs_a", 0, 1000, 20, k)
cv
summary(cv)
plot(cv, main = "Anchovy survey biomass near EC_a")
plot(cv, limits = c("TAB1", "TAB2", "TAB3"), ylab = "TAB (t)")
}
