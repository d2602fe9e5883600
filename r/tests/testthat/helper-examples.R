# The bundled example assessments (inst/extdata, copied from the repository's
# examples/ when the package is built) and helpers shared by the tests.

extdata <- function(name) {
  path <- system.file("extdata", name, package = "rehabcmg")
  if (!nzchar(path)) stop("the installed package has no extdata/", name)
  path
}

example_records <- function() readLines(extdata("assessments.txt"))

example_table <- function(...) read.csv(extdata("assessments.csv"), colClasses = "character", ...)

# The table of examples/expected_output.txt (what the C example program prints
# for the example records), as a data frame of texts.
expected_output <- function() {
  lines <- readLines(extdata("expected_output.txt"))
  header <- strsplit(trimws(lines[1]), " +")[[1]]
  # The result is the one column left blank (for a record not grouped).
  rows <- lapply(strsplit(trimws(lines[-1]), " +"), function(cells) {
    if (length(cells) == length(header) - 1L) cells <- append(cells, NA_character_, after = 2L)
    stopifnot(length(cells) == length(header))
    cells
  })
  out <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(out) <- header
  out
}

# The grouping columns only, without the row names, to compare two groupings.
grouping_columns <- function(frame) {
  out <- frame[rehabcmg:::OUTPUT_COLUMNS]
  rownames(out) <- NULL
  out
}

# A data frame without its row names, to compare a table's outputs with
# those of records.
unrowname <- function(frame) {
  rownames(frame) <- NULL
  frame
}

# The message of a table row that cannot be used: the library's words for
# the kind of input, then why.
unusable_message <- function(detail) paste0(rehabcmg:::unusable_text("table_row"), "; ", detail)
# The message of an XML document that cannot be used starts so.
unusable_xml <- paste0(rehabcmg:::unusable_text("xml"), "; ")
