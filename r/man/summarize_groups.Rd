\name{summarize_groups}
\alias{summarize_groups}
\alias{report_groups}
\title{The case-mix summary of a data frame of assessments, and its report}
\description{
Groups a data frame of assessments as \code{group_table} does and has the
library count what came of it: assessments by return code, the messages of
rows that could not be used, stays by rule set, discharge month, fiscal year,
RIC, tier and CMG, the motor and cognitive scores and the ages, the warnings
of checked rows and, given CMG relative weights, the case-mix index.
\code{summarize_groups} returns the tables of the library's JSON as data
frames; \code{report_groups} writes the library's HTML report.
}
\usage{
summarize_groups(data, weights = NULL, min_cell = 11L, check = FALSE)
report_groups(data, path, weights = NULL, min_cell = 11L, check = FALSE,
              title = NULL)
}
\arguments{
  \item{data}{a data frame with one row per assessment and one column per
    IRF-PAI item, as \code{group_table} takes it: the columns are found and
    read the same way.}
  \item{weights}{\code{NULL}, or the CMG relative weights: a data frame
    with the columns \code{cmg}, \code{tier}, \code{relative_weight} and at
    most one key, \code{rule_set} or \code{fiscal_year} (read its CSV file
    with \code{colClasses = "character"}, so that CMG \code{"0101"} keeps
    its leading zero), CSV text (one string holding a line break), the path
    of a CSV file, or a raw vector of CSV text. Weights the library cannot
    read are an error in its words.}
  \item{min_cell}{the smallest count shown: the library writes every count
    from 1 to \code{min_cell - 1} as missing, and more beside a lone one, so
    that none can be worked out by subtraction. 1 shows every count.}
  \item{check}{\code{TRUE} or \code{FALSE}: whether every row is checked, as
    \code{check_table} checks it, and its warnings counted.}
  \item{path}{the file to write the report to. The page is written beside
    it and renamed over it once whole, so a file already there is replaced
    only by a complete report.}
  \item{title}{\code{NULL} (the library's heading) or one string heading
    the page.}
}
\details{
Nothing is counted in R: the rows are handed to the library a chunk at a
time (\code{rehabcmg_summary_add_typed_table}), which counts them, suppresses
small counts and writes the JSON and the page. Each table below is one list
of that JSON, a row per entry; counts are integers, \code{NA} where the
library suppressed them.
}
\value{
\code{summarize_groups}: a list of data frames, with the library's JSON
text as its attribute \code{"json"}:
\describe{
  \item{totals}{one row: \code{read}, \code{grouped}, \code{not_grouped},
    \code{unrecognised_results}, \code{other_messages} (messages not shown
    one by one), \code{cognitive_score_outside}, \code{age_outside},
    \code{checked}, \code{with_warnings}, \code{warnings}}
  \item{input_kinds, return_codes, messages}{assessments by kind of input,
    by return code with its words, by the message of a row that could not be
    used}
  \item{rule_sets, months, fiscal_years}{assessments and grouped ones by
    rule set, discharge month (the months, then \code{"unknown"}: no date,
    and \code{"outside"}: a date in no month from 1990 to 2100) and fiscal
    year (October to September)}
  \item{tiers, rics, cmgs}{grouped stays by tier, and by RIC and by CMG with
    a column per tier}
  \item{motor_score_rics, motor_scores, cognitive_scores, ages}{stays by
    scoring and RIC, with those outside the bins; by bin of 5 motor points
    (\code{from} included, \code{to} not); by cognitive score; by age}
  \item{warning_kinds, warning_items}{when rows were checked: warnings by
    kind and by item}
  \item{case_mix, missing_weights, case_mix_by_ric, case_mix_by_month,
    case_mix_by_fiscal_year}{when weights are given: the weighted stays,
    their weight sum and case-mix index, overall and by RIC, month and fiscal
    year, and the CMGs and tiers without a weight}
}
\code{report_groups}: \code{path}, invisibly.
}
\examples{
path <- system.file("extdata", "assessments.csv", package = "rehabcmg")
stays <- read.csv(path, colClasses = "character")
year <- stays[rep(seq_len(nrow(stays)), 12), ]
weights <- "rule_set,cmg,tier,relative_weight\n4.00,0102,B,1.0530\n4.00,0702,D,1.2377\n"
s <- summarize_groups(year, weights = weights)
s$return_codes
s$case_mix
summarize_groups(stays)$return_codes  # every count below 11: not shown

page <- tempfile(fileext = ".html")
report_groups(year, page, weights = weights, title = "Example stays")
unlink(page)
}
