\name{explain}
\alias{explain}
\title{Why an assessment got its group}
\description{
Groups fixed-width records and says which rules gave each group: the rule
set, the RIC, the CMG table and row, and the tier rule, row and codes.
}
\usage{
explain(x)
}
\arguments{
  \item{x}{a character vector of fixed-width records, as for
    \code{\link{group_records}}.}
}
\details{
Groups each record as \code{\link{group_records}} does, through the
library's \code{rehabcmg_explain}, and says which rules gave the result.
}
\value{
The data frame of \code{\link{group_records}}, followed by these columns,
all \code{NA} for a record that was not grouped:
\describe{
  \item{\code{rule_set}}{the rule set that scored the stay, e.g. \code{"4.00"}
    (a discharge date between two bands is scored by the band before it).}
  \item{\code{ric}}{the rehabilitation impairment category, \code{"01"} to \code{"21"}.}
  \item{\code{cmg_table}}{\code{"weighted"} (discharges before 2019-10-01) or
    \code{"section GG"}.}
  \item{\code{cmg_row}}{integer: the row of that table, counted from 1 among
    the rule set's rows, that gave the CMG; \code{NA} when none matched (CMG
    \code{"0000"}).}
  \item{\code{tier_rule}}{\code{"single code"}, \code{"pair"},
    \code{"conditional"} or \code{"none"} (tier A).}
  \item{\code{tier_row}}{integer: the row of that rule's table; \code{NA} for
    \code{"none"}.}
  \item{\code{tier_codes}}{the deciding diagnosis code, or the two codes of a
    pair joined by a blank, as the tier tables hold them; \code{""} for
    \code{"none"}.}
}
}
\examples{
records <- readLines(system.file("extdata", "assessments.txt", package = "rehabcmg"))
why <- explain(records[1:3])
why[, c("result", "rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes")]
}
