\name{rehabcmg-package}
\alias{rehabcmg-package}
\alias{rehabcmg}
\docType{package}
\title{Case-mix groups of inpatient rehabilitation assessments}
\description{
Groups IRF-PAI assessments into case-mix groups (CMGs) through the installed
rehabcmg C library. Every result comes from the library; the package only
turns R values into the library's inputs and its outputs into data frames.

\itemize{
  \item \code{\link{group_records}}: fixed-width records;
  \item \code{\link{group_items}}: a data frame with one column per item;
  \item \code{\link{group_xml}}, \code{\link{group_xml_files}}: XML documents and files;
  \item \code{\link{explain}}: the rules behind each group;
  \item \code{\link{return_code_text}}, \code{\link{rehabcmg_version}}.
}
}
\section{Output columns}{
Every grouping function returns a data frame with one row per input, in
order, with these columns:
\describe{
  \item{\code{return_code}}{integer: 0 grouped; 1, 2, 3, 5, 6, 7 or 9 for the
    first screening check that failed; 99 for an input that could not be used
    (an XML document that could not be parsed or loaded, a table row with a
    value that cannot be one of its item).}
  \item{\code{result}, \code{tier}, \code{cmg}}{character: the tier letter and
    the four-digit CMG (\code{"B0102"}), split into \code{"B"} and
    \code{"0102"}; \code{NA} unless the return code is 0.}
  \item{\code{motor_score}}{character, as the library writes it without the
    blanks around it: \code{"52.3"} for discharges before 2019-10-01,
    \code{"70"} from then on, \code{"0.0"} for an assessment that failed
    screening; \code{NA} for 99.}
  \item{\code{cognitive_score}, \code{age}}{integer: as the library writes
    them (0 where screening stops before them); \code{NA} for 99, where the
    library computes nothing.}
  \item{\code{grouper_version}}{character: the rule set of the discharge date
    (\code{"2.40"} to \code{"4.00"}); \code{NA} when the date lies in no band
    and for 99.}
  \item{\code{library_version}}{character: \code{"4.00"}, the version of the
    grouping rules; \code{NA} for 99.}
  \item{\code{message}}{character: \code{""} for a grouped assessment, else
    the return code in words (\code{\link{return_code_text}}); for 99 the
    kind of input that could not be used (\code{"table row could not be
    used"}, \code{"XML document could not be parsed or loaded or has no
    ASSESSMENT element"}), as the command says it, followed by \code{"; "} and
    why (the XML parser's description, the value at fault).}
}
}
\seealso{
The repository's \file{docs/r.md}, and the C header
\file{rehabcmg/rehabcmg.h} for the library's contract.
}
\examples{
records <- readLines(system.file("extdata", "assessments.txt", package = "rehabcmg"))
group_records(records[1:3])
}
\keyword{package}
