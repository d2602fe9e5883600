# Rates of the R package's group_records and group_table, in rows per second:
# the ten example assessments repeated to ROWS rows, as fixed-width records,
# as a data frame of character item columns (read with colClasses =
# "character"), and as the data frame read.csv makes of the same file when
# only the impairment group and the diagnosis codes are read as character
# (the dates and scores then are integers, handed to the library as they
# are); each function timed alone over RUNS runs (best and median), the
# tables also with 2 threads.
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
repeated <- function(table) {
  as.data.frame(lapply(table, rep_len, length.out = rows), stringsAsFactors = FALSE)
}
text <- repeated(read.csv(extdata("assessments.csv"), colClasses = "character"))
# The items whose values are codes, which numbers cannot hold, by the
# library's own list.
items <- rehabcmg_items()
codes <- items$name[items$kind %in% c("impairment group", "diagnosis code")]
typed <- repeated(read.csv(extdata("assessments.csv"),
                           colClasses = stats::setNames(rep("character", length(codes)), codes)))
kinds <- table(vapply(typed[intersect(names(typed), items$name)], function(x) class(x)[1], ""))
cat("typed item columns:", paste(names(kinds), kinds, sep = " ", collapse = ", "), "\n")
stopifnot(identical(group_table(head(typed, 1000)), group_table(head(text, 1000))))

# Elapsed time is the rate; the processor time of the R process (user and
# system) is shown beside it, since on a machine shared with other work the
# elapsed time also counts the waits for a processor.
rate <- function(label, f, x) {
  invisible(f(head(x, 1000)))
  times <- vapply(seq_len(runs), function(i) {
    gc(FALSE)
    t <- system.time(out <- f(x))
    stopifnot(nrow(out) == rows)
    c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
  }, numeric(2))
  elapsed <- times[1, ]
  cpu <- times[2, ]
  cat(sprintf(paste("%-19s %9.0f rows  best %6.3f s (%9.0f rows/s)  median %6.3f s (%9.0f rows/s)",
                    " processor time best %6.3f s (%9.0f rows/s)\n"),
              label, rows, min(elapsed), rows / min(elapsed), stats::median(elapsed),
              rows / stats::median(elapsed), min(cpu), rows / min(cpu)))
}
rate("group_records", group_records, records)
rate("group_table text", group_table, text)
rate("group_table typed", group_table, typed)
rate("... 2 threads text", function(x) group_table(x, threads = 2), text)
rate("... 2 threads typed", function(x) group_table(x, threads = 2), typed)
