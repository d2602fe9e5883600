\name{group_records}
\alias{group_records}
\alias{explain_records}
\alias{check_records}
\alias{explain}
\title{Group, explain or check fixed-width IRF-PAI records}
\description{
Groups fixed-width IRF-PAI assessment records, one per element of a
character vector; explains why each got its group, or checks each for what
the grouper probably reads otherwise than meant.
}
\usage{
group_records(x)
explain_records(x)
check_records(x, normalize_codes = FALSE)
explain(x)
}
\arguments{
  \item{x}{a character vector of fixed-width records, one assessment each (a
    factor is read as its labels).}
  \item{normalize_codes}{\code{TRUE} or \code{FALSE}: whether the check
    groups every diagnosis code in the form its rule set compares, listing
    each code so rewritten.}
}
\details{
Each record is grouped by the library's \code{CMG_400}, explained by
\code{rehabcmg_explain} and checked by \code{rehabcmg_check}. Positions are
counted from 1 in bytes, as R holds the string (the bytes of the file it was
read from, whatever its encoding), and read up to position 1615; a shorter
record reads as blank from its end on, and anything after position 1615 is
not read. \code{NA} reads as an empty record (return code 1).

\code{explain} is the name \code{explain_records} had before the functions
were named by their input; it does what \code{explain_records} does.
}
\value{
A data frame with one row per record, in order, and the columns described in
\code{\link{rehabcmg-package}}: \code{return_code}, \code{result},
\code{tier}, \code{cmg}, \code{motor_score}, \code{cognitive_score},
\code{age}, \code{grouper_version}, \code{library_version}, \code{message};
\code{explain_records} adds the explanation columns, \code{check_records}
the \code{warnings} column.
}
\seealso{
\code{\link{group_table}} for assessments held as item columns,
\code{\link{group_xml}} for XML documents.
}
\examples{
records <- readLines(system.file("extdata", "assessments.txt", package = "rehabcmg"))
out <- group_records(records)
out[, c("return_code", "result", "motor_score", "age", "grouper_version", "message")]

# A record cut short reads as blank after its end.
group_records(substr(records[1], 1, 200))$message

why <- explain_records(records[1:3])
why[, c("result", "rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes")]

check_records(records)$warnings[6]
}
