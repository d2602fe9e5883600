\name{group_table}
\alias{group_table}
\alias{explain_table}
\alias{check_table}
\alias{group_items}
\title{Group, explain or check assessments held as a data frame of item columns}
\description{
Groups a data frame of assessments, one row per stay and one column per
IRF-PAI item, through the library's typed table functions; explains why
each row got its group, or checks each row for what the grouper probably
reads otherwise than meant.
}
\usage{
group_table(df, keep = NULL, threads = 1L)
explain_table(df, keep = NULL, threads = 1L)
check_table(df, keep = NULL, normalize_codes = FALSE)
group_items(df, keep = NULL, threads = 1L)
}
\arguments{
  \item{df}{a data frame with one row per assessment and one column per
    IRF-PAI item, named exactly by the item: the names of
    \code{rehabcmg_items()$name}, which are the XML element names. Other
    columns are not read; an item without a column is blank.}
  \item{keep}{\code{NULL}, or the names of columns of \code{df} copied, as
    they are, in front of the output columns (to join the results back to the
    stays).}
  \item{threads}{the number of threads, 1 to 64, that run the library on
    chunks of 2048 rows while R's own thread lays out the next chunks and
    stores the results (R is called from its own thread only). The outputs do
    not depend on it; it pays only where processors are free to run the
    threads.}
  \item{normalize_codes}{\code{TRUE} or \code{FALSE}: whether the check
    groups every diagnosis code in the form its rule set compares
    (\code{"j38.01"} as \code{"J38.01^^"}), listing each code so rewritten.}
}
\details{
\code{group_items} is the name \code{group_table} had before the functions
were named by their input; it does what \code{group_table} does. (In the C
library, \code{rehabcmg_group_items} groups a single assessment given as item
names and values.)

\strong{Column names.} The library reads the names
(\code{rehabcmg_match_columns}). A name that is an item's except for its case,
blanks, marks or a suffix that readers add (\code{"r40"}, \code{"R40.1"},
which \code{read.csv} makes of a second \code{R40}) is ignored with a
\code{warning()} in the library's words; so is a second column naming an
item, which makes every row unusable. A table with no item column is refused
with \code{stop()} and the library's message.

\strong{Columns are handed over as R holds them}; the library turns each cell
into the item's value by one rule (the same for every host), and words the
message of a row it cannot use:
\itemize{
  \item character: its text in UTF-8 (latin1 strings are converted,
    \code{"bytes"} strings passed as they are); a factor: the level each code
    names (an \code{NA} code or an \code{NA} level is missing);
  \item integer and double: a whole number is its digits (\code{4} is
    \code{"4"}, which the grouper reads as \code{"04"}); a number that is not
    whole, \code{Inf} or \code{NaN} (not \code{NA}), and any number in
    \code{R21A} or a diagnosis code (\code{"01.1"} read by \code{read.csv}
    is 1.1) make the row unusable;
  \item logical: \code{NA} is missing (\code{read.csv} makes empty columns
    logical); \code{TRUE} or \code{FALSE} makes the row unusable;
  \item \code{Date}: \code{YYYYMMDD} in a date item (\code{R6}, \code{R12},
    \code{R40}), unusable in any other; \code{POSIXct}: its date when it is
    midnight UTC, unusable otherwise;
  \item \code{I()} changes nothing: an \code{I()} factor or date is read as
    one.
}
\code{NA} of any type is a missing value, read as an empty cell. A column of
another type (a list, complex, raw, \code{POSIXlt}, a matrix of several
columns, bit64's \code{integer64}) is refused with an error naming it. A
value longer than its item's positions, or an item named by two columns,
makes the row unusable too (return code 99, the library's message naming the
item and the value). Other rows are grouped as usual: nothing is dropped.
}
\value{
A data frame with one row per row of \code{df}, in order and with its row
names: the kept columns, then the columns described in
\code{\link{rehabcmg-package}}; \code{explain_table} adds the explanation
columns, \code{check_table} the \code{warnings} column.
}
\seealso{\code{\link{group_records}} for fixed-width records,
\code{\link{rehabcmg_items}} for the items.}
\examples{
path <- system.file("extdata", "assessments.csv", package = "rehabcmg")
stays <- read.csv(path, colClasses = "character")
group_table(stays, keep = "stay_id")[, c("stay_id", "return_code", "result", "age", "message")]

# read.csv's own types work too, but for R21A, which must be read as text.
typed <- read.csv(path, colClasses = c(R21A = "character"))
identical(group_table(typed)$result, group_table(stays)$result)
numbers <- read.csv(path)
group_table(numbers[1, ])$message

# Why each stay got its group, and what in it is probably misread.
explain_table(stays[1:2, ])[, c("result", "rule_set", "cmg_row", "tier_rule", "tier_codes")]
stays$R24A[1] <- "j38.01"
check_table(stays[1, ])$warnings
}
