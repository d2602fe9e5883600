\name{group_records}
\alias{group_records}
\title{Group fixed-width IRF-PAI records}
\description{
Groups fixed-width IRF-PAI assessment records, one per element of a
character vector.
}
\usage{
group_records(x)
}
\arguments{
  \item{x}{a character vector of fixed-width records, one assessment each (a
    factor is read as its labels).}
}
\details{
Each record is grouped by the library's \code{CMG_400}. Positions are counted
from 1 in bytes, as R holds the string (the bytes of the file it was read
from, whatever its encoding), and read up to position 1615; a shorter record
reads as blank from its end on, and anything after position 1615 is not
read. \code{NA} reads as an empty record (return code 1).
}
\value{
A data frame with one row per record, in order, and the columns described in
\code{\link{rehabcmg-package}}: \code{return_code}, \code{result},
\code{tier}, \code{cmg}, \code{motor_score}, \code{cognitive_score},
\code{age}, \code{grouper_version}, \code{library_version}, \code{message}.
}
\seealso{
\code{\link{explain}} for the rules behind each group,
\code{\link{group_items}} for assessments held as item columns.
}
\examples{
records <- readLines(system.file("extdata", "assessments.txt", package = "rehabcmg"))
out <- group_records(records)
out[, c("return_code", "result", "motor_score", "age", "grouper_version", "message")]

# A record cut short reads as blank after its end.
group_records(substr(records[1], 1, 200))$message
}
