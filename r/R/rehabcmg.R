# The R functions of rehabcmg. Each checks its argument, hands it to the
# installed library through the package's C code (src/*.c), and makes a
# data frame of what the library wrote. No grouping happens here, no value is
# converted and no message is worded here: the library reads every cell, names
# the items and words every message.
#
# The functions are named by verb and input, as in every rehabcmg host:
# group_*, explain_* and check_* of records, xml and table.

# The output columns of every grouping function, in order.
OUTPUT_COLUMNS <- c("return_code", "result", "tier", "cmg", "motor_score", "cognitive_score",
                    "age", "grouper_version", "library_version", "message")
# The columns explain_*() adds after them, and the one check_*() adds.
EXPLAIN_COLUMNS <- c("rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes")
CHECK_COLUMNS <- "warnings"

# The verbs, as the C code takes them.
MODES <- c(group = 0L, explain = 1L, check = 2L)
# The option of the check functions that groups every diagnosis code in the
# form its rule set compares (REHABCMG_NORMALIZE_CODES).
NORMALIZE_CODES <- 1L
# enum rehabcmg_input_kind: what the message of an unusable input names.
INPUT_KINDS <- c(record = 0L, xml = 1L, table_row = 2L, items = 3L)
# enum rehabcmg_column_status of rehabcmg_match_columns.
COLUMN_ITEM <- 1L
COLUMN_REPEATED <- 3L

describe_type <- function(x) {
  if (is.null(x)) return("NULL")
  cls <- class(x)
  if (is.object(x)) return(sprintf("an object of class %s", paste(cls, collapse = "/")))
  if (is.list(x)) return("a list")
  if (!is.null(dim(x))) return(sprintf("a %s matrix", typeof(x)))
  sprintf("a %s vector", typeof(x))
}

# A list of columns from the C code as a data frame of n rows.
as_frame <- function(columns, row.names = NULL) {
  n <- length(columns[[1L]])
  attr(columns, "row.names") <- if (is.null(row.names)) .set_row_names(n) else row.names
  class(columns) <- "data.frame"
  columns
}

# Texts for the functions that take character vectors: a factor is read as
# its labels; NULL and anything else is an error naming the argument.
as_texts <- function(x, what, fun) {
  if (is.factor(x)) return(as.character(x))
  if (is.character(x)) return(as.vector(x))
  if (is.logical(x) && all(is.na(x))) return(as.character(x))
  stop(sprintf("%s() takes %s as a character vector, not %s", fun, what, describe_type(x)),
       call. = FALSE)
}

# The options of a check: only TRUE and FALSE are taken, so that "no" is not
# taken for yes.
check_options <- function(normalize_codes, fun) {
  if (!is.logical(normalize_codes) || length(normalize_codes) != 1L || is.na(normalize_codes)) {
    stop(sprintf("%s(): normalize_codes must be TRUE or FALSE, not %s", fun,
                 describe_type(normalize_codes)), call. = FALSE)
  }
  if (normalize_codes) NORMALIZE_CODES else 0L
}

# ---------------------------------------------------------------------------
# Fixed-width records

records_call <- function(x, verb, fun, options = 0L) {
  x <- as_texts(x, "fixed-width records", fun)
  as_frame(.Call(C_rcmg_records, x, MODES[[verb]], options))
}

group_records <- function(x) records_call(x, "group", "group_records")

explain_records <- function(x) records_call(x, "explain", "explain_records")

check_records <- function(x, normalize_codes = FALSE) {
  records_call(x, "check", "check_records", check_options(normalize_codes, "check_records"))
}

# The name explain() had before the functions were named by their input; it
# explains records still.
explain <- function(x) records_call(x, "explain", "explain")

# ---------------------------------------------------------------------------
# XML documents and files

xml_call <- function(x, verb, fun, options = 0L) {
  x <- as_texts(x, "XML documents", fun)
  as_frame(.Call(C_rcmg_xml, x, FALSE, MODES[[verb]], options))
}

group_xml <- function(x) xml_call(x, "group", "group_xml")

explain_xml <- function(x) xml_call(x, "explain", "explain_xml")

check_xml <- function(x, normalize_codes = FALSE) {
  xml_call(x, "check", "check_xml", check_options(normalize_codes, "check_xml"))
}

group_xml_files <- function(paths) {
  paths <- as_texts(paths, "file paths", "group_xml_files")
  as_frame(.Call(C_rcmg_xml, paths, TRUE, MODES[["group"]], 0L))
}

# ---------------------------------------------------------------------------
# Tables

# One item column as the C code takes it: R's own vector, whatever the
# library can read (character, factor, integer, double, logical, Date,
# POSIXct; I() changes nothing). The C code hands it over typed; the library
# decides what each cell is.
item_column <- function(x, name, rows) {
  if (inherits(x, "integer64")) {
    stop(sprintf(paste("the item column %s is of class integer64, whose cells R holds as doubles",
                       "that are no numbers; read it as character or as double"), name),
         call. = FALSE)
  }
  if (!is.atomic(x) || !typeof(x) %in% c("character", "integer", "double", "logical")) {
    stop(sprintf(paste("the item column %s is %s; an item column holds character values,",
                       "numbers, logical values, factors, dates or date-times"), name,
                 describe_type(x)), call. = FALSE)
  }
  if (is.factor(x) && !is.character(levels(x))) {
    stop(sprintf("the item column %s is a factor without character levels", name), call. = FALSE)
  }
  if (!is.null(dim(x)) && length(dim(x)) > 1L && dim(x)[2L] != 1L) {
    stop(sprintf("the item column %s is a matrix of %d columns, not one value per row",
                 name, dim(x)[2L]), call. = FALSE)
  }
  if (length(x) != rows) {
    stop(sprintf("the item column %s has %.0f values for %.0f rows", name, length(x), rows),
         call. = FALSE)
  }
  # A date-time is seconds as a double; the few held as integers are widened,
  # exactly, to that.
  if (inherits(x, "POSIXct") && is.integer(x)) storage.mode(x) <- "double"
  x
}

kept_positions <- function(df, keep, added) {
  if (is.null(keep)) return(integer())
  if (!is.character(keep) || anyNA(keep)) {
    stop("keep names the columns to copy, as a character vector without NA", call. = FALSE)
  }
  if (anyDuplicated(keep)) {
    stop(sprintf("the column %s is kept twice", keep[anyDuplicated(keep)]), call. = FALSE)
  }
  clash <- intersect(keep, c(OUTPUT_COLUMNS, added))
  if (length(clash)) {
    stop(sprintf("the kept column %s has the name of an output column; rename it first",
                 clash[1L]), call. = FALSE)
  }
  columns <- names(df)
  vapply(keep, function(name) {
    found <- which(columns == name)
    if (length(found) == 0L) stop(sprintf("no column %s to keep", name), call. = FALSE)
    if (length(found) > 1L) {
      stop(sprintf("the column %s to keep is not the only one of that name", name), call. = FALSE)
    }
    found
  }, integer(1), USE.NAMES = FALSE)
}

# The item columns of a table, by the library's reading of the column names:
# each near miss and repeated item is a warning in the library's words, and a
# table without any item column is refused with the library's message.
item_positions <- function(columns) {
  matched <- .Call(C_rcmg_match_columns, columns)
  for (text in matched$warning[nzchar(matched$warning)]) warning(text, call. = FALSE)
  if (matched$items == 0) stop(matched$message, call. = FALSE)
  which(matched$status == COLUMN_ITEM | matched$status == COLUMN_REPEATED)
}

# The threads that run the library on a table's chunks: a count of at least 1.
thread_count <- function(threads, fun) {
  if (!is.numeric(threads) || length(threads) != 1L || is.na(threads) || threads < 1 ||
      threads != trunc(threads) || threads > 64) {
    stop(sprintf("%s(): threads must be a whole number from 1 to 64, not %s", fun,
                 if (is.numeric(threads) && length(threads) == 1L) format(threads) else describe_type(threads)),
         call. = FALSE)
  }
  as.integer(threads)
}

# A data frame's item columns as the C code takes them: the columns, their
# names and the number of rows.
item_table <- function(df, fun) {
  if (!is.data.frame(df)) {
    stop(sprintf("%s() takes a data frame of item columns, not %s", fun, describe_type(df)),
         call. = FALSE)
  }
  rows <- .row_names_info(df, 2L)
  columns <- names(df)
  if (is.null(columns)) columns <- rep(NA_character_, length(df))
  items <- item_positions(as.character(columns))
  list(values = lapply(items, function(i) item_column(.subset2(df, i), columns[i], rows)),
       names = columns[items], rows = rows)
}

table_call <- function(df, keep, verb, fun, options = 0L, threads = 1L) {
  if (!is.data.frame(df)) {
    stop(sprintf("%s() takes a data frame of item columns, not %s", fun, describe_type(df)),
         call. = FALSE)
  }
  added <- switch(verb, explain = EXPLAIN_COLUMNS, check = CHECK_COLUMNS, character())
  kept <- kept_positions(df, keep, added)
  columns <- names(df)
  table <- item_table(df, fun)
  out <- .Call(C_rcmg_table, table$values, table$names, as.double(table$rows), MODES[[verb]],
               options, threads)
  if (length(kept)) {
    out <- c(stats::setNames(lapply(kept, function(i) .subset2(df, i)), columns[kept]), out)
  }
  as_frame(out, .row_names_info(df, 0L))
}

group_table <- function(df, keep = NULL, threads = 1L) {
  table_call(df, keep, "group", "group_table", threads = thread_count(threads, "group_table"))
}

explain_table <- function(df, keep = NULL, threads = 1L) {
  table_call(df, keep, "explain", "explain_table", threads = thread_count(threads, "explain_table"))
}

check_table <- function(df, keep = NULL, normalize_codes = FALSE) {
  table_call(df, keep, "check", "check_table", check_options(normalize_codes, "check_table"))
}

# The name group_table() had before the functions were named by their input
# (the library's rehabcmg_group_items groups one assessment of item names and
# values); it groups a table still.
group_items <- function(df, keep = NULL, threads = 1L) {
  table_call(df, keep, "group", "group_items", threads = thread_count(threads, "group_items"))
}

# ---------------------------------------------------------------------------
# What the library reads, words and versions

rehabcmg_items <- function() as_frame(.Call(C_rcmg_items))

# A YYYYMMDD date of the library as a Date; 0, the open end of the newest
# band, as NA.
library_date <- function(x) {
  x[x == 0L] <- NA_integer_
  as.Date(as.character(x), format = "%Y%m%d")
}

rehabcmg_rule_sets <- function() {
  sets <- .Call(C_rcmg_rule_sets)
  sets$first_discharge <- library_date(sets$first_discharge)
  sets$last_discharge <- library_date(sets$last_discharge)
  as_frame(sets)
}

return_code_text <- function(code) {
  if (is.logical(code) && all(is.na(code))) code <- as.double(code)
  if (!is.numeric(code) || is.object(code)) {
    stop(sprintf("return_code_text() takes return codes as numbers, not %s", describe_type(code)),
         call. = FALSE)
  }
  .Call(C_rcmg_return_code_text, as.double(code))
}

# What the message of an input that could not be used says first, for a kind
# of input ("record", "xml", "table_row", "items").
unusable_text <- function(kind) .Call(C_rcmg_unusable_text, INPUT_KINDS[[kind]])

rehabcmg_version <- function() .Call(C_rcmg_version)
