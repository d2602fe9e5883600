\name{group_items}
\alias{group_items}
\title{Group assessments held as a data frame of item columns}
\description{
Groups a data frame of assessments, one row per stay and one column per
IRF-PAI item, in one call of the library.
}
\usage{
group_items(df, keep = NULL)
}
\arguments{
  \item{df}{a data frame with one row per assessment and one column per
    IRF-PAI item, named exactly by the item (\code{ASMT_SYS_CD},
    \code{TRANS_TYPE_CD}, \code{R6}, \code{R12}, \code{R21A},
    \code{R24A}..\code{R24Y}, \code{R39AA}..\code{R39RA}, \code{R40},
    \code{GG0130A1}..\code{GG0170M1}, \code{H0350}, \code{H0400}: the names of
    the XML elements). Other columns are not read; an item without a column is
    blank.}
  \item{keep}{\code{NULL}, or the names of columns of \code{df} copied, as
    they are, in front of the output columns (to join the results back to the
    stays).}
}
\details{
The whole table is grouped by the library's \code{rehabcmg_group_table}, which
reads each cell as the item's value: the blanks around it are dropped and it
is placed where the grouper reads the item (\code{R21A} holds the impairment
group code itself, \code{"01.1"}). A row groups as the fixed-width record
holding its values.

How R values are read:
\itemize{
  \item character: as they are (in UTF-8); \code{NA} is an empty value;
  \item factors: their labels; an \code{NA} code or an \code{NA} level is empty;
  \item integers and doubles: their decimal digits (\code{4} is \code{"4"},
    which the grouper reads as \code{"04"}; \code{20191115} is
    \code{"20191115"}); \code{NA} is empty. A double that is not a whole
    number, \code{Inf} or \code{NaN}, and any number in \code{R21A} (an
    impairment group code such as \code{"01.1"} or \code{"04.110"} cannot be
    told from the number \code{read.csv} makes of it) make the row unusable:
    return code 99 with a message asking to read the column as character,
    never a group of other values;
  \item logical: \code{NA} is empty (\code{read.csv} makes empty columns
    logical); \code{TRUE} or \code{FALSE} makes the row unusable;
  \item \code{Date} and \code{POSIXct} columns: written \code{YYYYMMDD};
    other classed columns as \code{as.character} writes them.
}
A value longer than its item's positions, or an item named by two columns,
makes the row unusable too (return code 99, the library's message saying
which item and value). Other rows are grouped as usual: nothing is dropped.
}
\value{
A data frame with one row per row of \code{df}, in order and with its row
names: the kept columns, then the columns described in
\code{\link{rehabcmg-package}}.
}
\seealso{\code{\link{group_records}} for fixed-width records.}
\examples{
path <- system.file("extdata", "assessments.csv", package = "rehabcmg")
stays <- read.csv(path, colClasses = "character")
group_items(stays, keep = "stay_id")[, c("stay_id", "return_code", "result", "age", "message")]

# read.csv's own types work too, but for R21A, which must be read as text.
typed <- read.csv(path, colClasses = c(R21A = "character"))
identical(group_items(typed)$result, group_items(stays)$result)
numbers <- read.csv(path)
group_items(numbers[1, ])$message
}
