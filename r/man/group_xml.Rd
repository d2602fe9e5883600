\name{group_xml}
\alias{group_xml}
\alias{group_xml_files}
\title{Group assessments given as XML documents or files}
\description{
Groups assessments given as XML documents held in strings, or as XML files.
}
\usage{
group_xml(x)
group_xml_files(paths)
}
\arguments{
  \item{x}{a character vector of XML documents, one assessment each.}
  \item{paths}{a character vector of paths of XML files (\code{~} is expanded).}
}
\details{
The document's first top-level \code{ASSESSMENT} element holds one child
element per item, named after it, with the item's value as its text
(\code{<R21A>  01.1</R21A>}). Each document is grouped by the library's
\code{rehabcmg_group_xml_text} or \code{rehabcmg_group_xml_file}, which print
nothing. A document is handed over in UTF-8, translated from the encoding R has
marked the string with (a string marked \code{"bytes"} as it is). A document that does not parse, has no \code{ASSESSMENT}
element, or a file that cannot be read gets return code 99, with the parser's
description in \code{message}; \code{NA} reads as the empty document, and as
no file.
}
\value{
A data frame with one row per document or file, in order, with the columns
described in \code{\link{rehabcmg-package}}.
}
\examples{
path <- system.file("extdata", "assessment.xml", package = "rehabcmg")
group_xml_files(path)

document <- paste(readLines(path), collapse = "\n")
out <- group_xml(c(document, "<ASSESSMENT>"))
out[, c("return_code", "result", "message")]
}
