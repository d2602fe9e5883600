# Rates of the R package's group_records and group_items, in rows per second:
# the ten example assessments repeated to ROWS rows, as fixed-width records
# and as a data frame of character item columns (read with colClasses =
# "character"), each function timed alone over RUNS runs (best and median).
#
#   bench/r_group.sh [ROWS [RUNS]]            builds and installs everything first
#   Rscript bench/r_group.R [ROWS [RUNS]]     with the package installed (R_LIBS)
#
# Defaults: 1000000 rows, 5 runs. The example files are found in the
# installed package's extdata.
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args) >= 1) as.numeric(args[[1]]) else 1e6
runs <- if (length(args) >= 2) as.integer(args[[2]]) else 5L
suppressPackageStartupMessages(library(rehabcmg))

extdata <- function(name) {
  path <- system.file("extdata", name, package = "rehabcmg")
  if (!nzchar(path)) stop("the installed package has no extdata/", name)
  path
}
records <- rep_len(readLines(extdata("assessments.txt")), rows)
table <- read.csv(extdata("assessments.csv"), colClasses = "character")
frame <- as.data.frame(lapply(table, rep_len, length.out = rows), stringsAsFactors = FALSE)

rate <- function(label, f, x) {
  invisible(f(head(x, 1000)))
  seconds <- vapply(seq_len(runs), function(i) {
    gc(FALSE)
    t <- system.time(out <- f(x))[["elapsed"]]
    stopifnot(nrow(out) == rows)
    t
  }, numeric(1))
  cat(sprintf("%-13s %9.0f rows  best %6.3f s (%10.0f rows/s)  median %6.3f s (%10.0f rows/s)\n",
              label, rows, min(seconds), rows / min(seconds), stats::median(seconds),
              rows / stats::median(seconds)))
}
rate("group_records", group_records, records)
rate("group_items", group_items, frame)
