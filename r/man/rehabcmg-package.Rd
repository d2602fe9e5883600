\name{rehabcmg-package}
\alias{rehabcmg-package}
\alias{rehabcmg}
\docType{package}
\title{Case-mix groups of inpatient rehabilitation assessments}
\description{
Groups IRF-PAI assessments into case-mix groups (CMGs) through the installed
rehabcmg C library. Every result, every reading of a value and every message
comes from the library; the package hands R's vectors over as they are and
makes data frames of the answers.

The functions are named by what they do (group, explain, check) and what
they take (records, xml, table):
\itemize{
  \item \code{\link{group_records}}, \code{\link{explain_records}},
    \code{\link{check_records}}: fixed-width records;
  \item \code{\link{group_table}}, \code{\link{explain_table}},
    \code{\link{check_table}}: a data frame with one column per item;
  \item \code{\link{group_xml}}, \code{\link{explain_xml}},
    \code{\link{check_xml}}, \code{\link{group_xml_files}}: XML documents
    and files;
  \item \code{\link{summarize_groups}}, \code{\link{report_groups}}: the
    library's case-mix summary of a data frame, as data frames or as its
    HTML report;
  \item \code{\link{rehabcmg_items}}, \code{\link{rehabcmg_rule_sets}}: what
    the library reads;
  \item \code{\link{return_code_text}}, \code{\link{rehabcmg_version}}.
}
\code{group_items} (for \code{group_table}) and \code{explain} (for
\code{explain_records}) are the earlier names, kept.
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
  \item{\code{message}}{character, the library's message of the row
    (\code{rehabcmg_row_message}): for a grouped assessment \code{""}, or
    what is worth knowing of its group (no CMG row matched the scores and age;
    a discharge date in no rule set's band); else the return code in words
    (\code{\link{return_code_text}}); for 99 the kind of input that could not
    be used (\code{"table row could not be used"}, \code{"XML document could
    not be parsed or loaded or has no ASSESSMENT element"}) followed by
    \code{"; "} and why (the XML parser's description, the value at fault).}
}
The explain functions add, all \code{NA} for an input that was not grouped:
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
The check functions add \code{warnings}: the texts of the library's
warnings about the input (a diagnosis code not in the form its rule set
compares, a code that is not read, a date that is no date, a score outside
its codes, ...), joined by \code{"; "}; \code{""} when there is none, and for
an input that could not be used. A check groups exactly as the grouping
functions do, unless \code{normalize_codes = TRUE}.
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
