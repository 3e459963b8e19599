\name{tidra-package}
\alias{tidra-package}
\alias{tidra}
\docType{package}
\title{tidra: the sardine-anchovy harvest-control management procedure}
\description{
The management procedure of the \code{tidra} program as R functions: each
season's sardine TAC, initial, revised and final anchovy TACs, sardine bycatch
allowances (TABs) and additional-season limits, computed by the program's own
C++ rules, bit for bit the limits of its \file{TAC.out}.
}
\details{
\describe{
\item{\code{\link{tac}}}{the nine limits of every row of a data frame (or of
one season), with the stage values on request; the study's own columns come
back beside them. A season that cannot be evaluated is a row with \code{NA}
limits and its cause.}
\item{\code{\link{explain}}}{why each limit of one season is what it is: the
stages of its rule and the one that decided it.}
\item{\code{\link{tac_curve}}}{the limits as one input is swept, refined at
the rules' breakpoints, with a \code{plot} method.}
\item{\code{\link{read_constraints}}, \code{\link{read_survey}}}{the two data
files, read by tidra's reader; \code{survey_names()},
\code{constraint_names()} and \code{limit_names()} name the inputs and limits.}
}
The functions and their arguments are those of the Python package
\code{tidra}, in R's idiom. \code{vignette("mse", package = "tidra")} runs the
procedure inside a toy management strategy evaluation.

dplyr's \code{explain()} masks tidra's when dplyr is attached after tidra;
\code{explain(season, constraints)} still reaches tidra's (see
\code{\link{explain}}), and \code{tidra::explain} always does.
}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
tac(s, k)[limit_names()]
}
