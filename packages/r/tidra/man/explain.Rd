\name{explain}
\alias{explain}
\alias{print.tidra_explanation}
\alias{format.tidra_explanation}
\alias{summary.tidra_explanation}
\alias{print.summary.tidra_explanation}
\alias{as.data.frame.tidra_explanation}
\title{Why each limit of a season is what it is}
\description{
Evaluates one season and keeps what the rules recorded on the way: for each of
the nine limits every stage of its rule, with the value after it, whether it
applied and why, and the stage that decided the limit; the season's own
quantities; the biomasses against the thresholds they are compared with. It is
what \code{tidra-explain} reports.
}
\usage{
explain(survey = NULL, constraints = NULL, directory = NULL,
        on_failure = c("warn", "error"))
\method{print}{tidra_explanation}(x, ...)
\method{format}{tidra_explanation}(x, ...)
\method{summary}{tidra_explanation}(object, ...)
\method{as.data.frame}{tidra_explanation}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
\item{survey}{one season: a named numeric vector (as \code{read_survey}
gives), a named list, or a data frame of one row; it may hold constraints too,
which override \code{constraints}. A row of \code{tac()}'s result is one
season: \code{explain(r[i, ], k)} explains the season \code{tac()} evaluated,
with the row's own constraints; its keys, limits, stage columns and
\code{error} are left aside.}
\item{constraints}{the constraints, as for \code{\link{tac}}.}
\item{directory}{a working directory with \file{TIDRA_Constraints.dat} and
\file{TIDRA_Survey.dat}, read as \code{tidra} reads them, in place of
\code{survey} and \code{constraints}.}
\item{on_failure}{\code{"warn"}: a season that cannot be evaluated gives an
explanation that says so (\code{ok} is \code{FALSE}), with a warning;
\code{"error"}: the call stops.}
\item{x, object}{an explanation.}
\item{row.names, optional, ...}{as for \code{as.data.frame}; not used by the
other methods.}
}
\value{
An object of class \code{tidra_explanation}, a list of
\describe{
\item{\code{ok}}{whether the season was evaluated;}
\item{\code{error}}{why not (\code{NA} when it was);}
\item{\code{limits}}{the nine limits by name, in the order of \file{TAC.out};}
\item{\code{flags}}{the four exceptional-circumstances flags;}
\item{\code{stages}}{a data frame, one row per stage of each limit:
\code{limit}, \code{label}, \code{stage}, \code{value}, \code{applies},
\code{why}, and \code{decides}, \code{TRUE} for exactly one stage of each
limit, the one the rules record as having decided it;}
\item{\code{season}}{\code{y}, \code{gamma}, \code{r_y}, \code{Delta} and
\code{EC_a + Delta};}
\item{\code{biomass}}{a data frame, one row per biomass and threshold:
\code{biomass}, \code{value}, \code{threshold}, \code{threshold_value} and
\code{side} (\code{"below"}, \code{"at"} or \code{"above"});}
\item{\code{warnings}}{the reader's warnings, with \code{directory}.}
}
\code{print} shows a line for each limit, with its value and deciding stage;
\code{summary} adds the reason of each deciding stage in the procedure's words
and the biomasses against their thresholds; \code{as.data.frame} gives the
\code{stages}.
}
\section{With dplyr}{
dplyr has an \code{explain()} of its own (for the SQL of a lazy table), which
masks tidra's when dplyr is attached after tidra. tidra registers its
\code{explain} as dplyr's method for a season (a vector, a list, a data frame)
and for a call with \code{directory} only, so \code{explain(s, k)} goes on
explaining a season either way; \code{tidra::explain} always names tidra's, and
passes a lazy table on to dplyr's.
}
\seealso{\code{\link{tac}}, \code{\link{tac_curve}}.}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
k <- read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
s <- read_survey(file.path(dir, "TIDRA_Survey.dat"))
e <- explain(s, k)
e
summary(e)
e$stages[e$stages$decides, c("limit", "stage", "value")]
# A row of tac()'s result, with its own beta: the season tac() evaluated.
r <- tac(data.frame(sim = 1:2, t(s), beta = c(0.15, 0.3)), k)
explain(r[2, ], k)$limits[["TAC_s"]] == r$TAC_s[2]
# The same season read from its directory, as tidra-explain reads it.
explain(directory = dir)$limits
}
