\name{read_constraints}
\alias{read_constraints}
\alias{read_survey}
\alias{survey_names}
\alias{constraint_names}
\alias{limit_names}
\title{Read tidra's data files, and the names of its inputs and limits}
\description{
Reads \file{TIDRA_Constraints.dat} or \file{TIDRA_Survey.dat} with tidra's own
reader and checks: the same errors (a decimal comma, for example) and the same
warnings (characters after a number, numbers left after the last input) as the
\code{tidra} program.
}
\usage{
read_constraints(path)
read_survey(path)
survey_names()
constraint_names()
limit_names()
}
\arguments{
\item{path}{the data file.}
}
\value{
A named numeric vector: the 26 constraints (\code{"avgw_a[1]"} and
\code{"avgw_a[2]"} for the vector) or the 12 survey inputs, in the order of
the file. \code{survey_names} and \code{constraint_names} give the names in
that order, and \code{limit_names} the nine limits in the order of
\file{TAC.out}.
}
\examples{
dir <- system.file("extdata", "normal-season", package = "tidra")
read_constraints(file.path(dir, "TIDRA_Constraints.dat"))
read_survey(file.path(dir, "TIDRA_Survey.dat"))
limit_names()
}
