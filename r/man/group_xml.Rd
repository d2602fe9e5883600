\name{group_xml}
\alias{group_xml}
\alias{explain_xml}
\alias{check_xml}
\alias{group_xml_files}
\title{Group, explain or check assessments given as XML documents or files}
\description{
Groups assessments given as XML documents held in strings, or as XML files;
explains or checks documents.
}
\usage{
group_xml(x)
explain_xml(x)
check_xml(x, normalize_codes = FALSE)
group_xml_files(paths)
}
\arguments{
  \item{x}{a character vector of XML documents, one assessment each.}
  \item{normalize_codes}{\code{TRUE} or \code{FALSE}: whether the check
    groups every diagnosis code in the form its rule set compares, listing
    each code so rewritten.}
  \item{paths}{a character vector of paths of XML files (\code{~} is expanded).}
}
\details{
The document's first top-level \code{ASSESSMENT} element holds one child
element per item, named after it, with the item's value as its text
(\code{<R21A>  01.1</R21A>}). Each document is grouped by the library's
\code{rehabcmg_group_xml_text} (explained by \code{rehabcmg_explain_xml_text},
checked by \code{rehabcmg_check_xml_text}) and each file by
\code{rehabcmg_group_xml_file}; they print nothing. A document is handed over
in UTF-8, translated from the encoding R has marked the string with (a
string marked \code{"bytes"} as it is). A document that does not parse, has
no \code{ASSESSMENT} element, or a file that cannot be read gets return code
99, with the library's message naming the kind of input and the parser's
description; \code{NA} reads as the empty document, and as no file.

A check lists, besides the warnings of any assessment, elements named as an
item but for their case, items nested too deep or given twice, and values
longer than their item: all of them, however many.
}
\value{
A data frame with one row per document or file, in order, with the columns
described in \code{\link{rehabcmg-package}}; \code{explain_xml} adds the
explanation columns, \code{check_xml} the \code{warnings} column.
}
\examples{
path <- system.file("extdata", "assessment.xml", package = "rehabcmg")
group_xml_files(path)

document <- paste(readLines(path), collapse = "\n")
out <- group_xml(c(document, "<ASSESSMENT>"))
out[, c("return_code", "result", "message")]
explain_xml(document)[, c("result", "rule_set", "tier_rule", "tier_codes")]
check_xml(sub("<R40>", "<r40>", sub("</R40>", "</r40>", document, fixed = TRUE), fixed = TRUE))$warnings
}
