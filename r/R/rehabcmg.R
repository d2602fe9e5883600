# The R functions of rehabcmg. Each checks and prepares its argument, hands it
# to the installed library through the package's C code (src/rehabcmg.c), and
# makes a data frame of what the library wrote. No grouping happens here.

# The 66 items the grouper reads, in record order: the column names a table
# gives them under (the XML element names), matched exactly.
ITEMS <- c(
  "ASMT_SYS_CD", "TRANS_TYPE_CD", "R6", "R12", "R21A",
  "R24A", "R24B", "R24C", "R24D", "R24E", "R24F", "R24G", "R24H", "R24I", "R24J",
  "R39AA", "R39BA", "R39CA", "R39DA", "R39EA", "R39FA", "R39GA", "R39HA", "R39IA",
  "R39JA", "R39LA", "R39MA", "R39NA", "R39OA", "R39PA", "R39QA", "R39RA",
  "R40",
  "R24K", "R24L", "R24M", "R24N", "R24O", "R24P", "R24Q", "R24R", "R24S", "R24T",
  "R24U", "R24V", "R24W", "R24X", "R24Y",
  "GG0130A1", "GG0130B1", "GG0130C1", "GG0130E1", "GG0130F1", "GG0130G1", "GG0130H1",
  "GG0170B1", "GG0170C1", "GG0170D1", "GG0170E1", "GG0170F1", "GG0170I1", "GG0170J1",
  "GG0170K1", "GG0170M1",
  "H0350", "H0400"
)

# The output columns of every grouping function, in order.
OUTPUT_COLUMNS <- c("return_code", "result", "tier", "cmg", "motor_score", "cognitive_score",
                    "age", "grouper_version", "library_version", "message")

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

group_records <- function(x) {
  x <- as_texts(x, "fixed-width records", "group_records")
  as_frame(.Call(C_rcmg_group_records, x))
}

explain <- function(x) {
  x <- as_texts(x, "fixed-width records", "explain")
  as_frame(.Call(C_rcmg_explain, x))
}

group_xml <- function(x) {
  x <- as_texts(x, "XML documents", "group_xml")
  as_frame(.Call(C_rcmg_group_xml, x))
}

group_xml_files <- function(paths) {
  paths <- as_texts(paths, "file paths", "group_xml_files")
  as_frame(.Call(C_rcmg_group_xml_files, paths))
}

# One item column as the C code takes it: character, factor, integer, double
# or logical. Dates are written YYYYMMDD, as the items hold them; other
# classed vectors (but AsIs, which is dropped) are written by as.character().
item_column <- function(x, name, rows) {
  if (inherits(x, "AsIs")) x <- unclass(x)
  if (is.factor(x)) {
    if (!is.character(levels(x))) {
      stop(sprintf("the item column %s is a factor without character levels", name), call. = FALSE)
    }
  } else if (inherits(x, "Date") || inherits(x, "POSIXt")) {
    x <- format(x, "%Y%m%d")
  } else if (is.object(x) && !is.list(x)) {
    x <- as.character(x)
  }
  if (!is.factor(x)) {
    if (!is.atomic(x) || !typeof(x) %in% c("character", "integer", "double", "logical")) {
      stop(sprintf(paste("the item column %s is %s; an item column holds character values,",
                         "numbers, factors, dates or logical NA"), name, describe_type(x)),
           call. = FALSE)
    }
    if (!is.null(dim(x)) && length(dim(x)) > 1L && dim(x)[2L] != 1L) {
      stop(sprintf("the item column %s is a matrix of %d columns, not one value per row",
                   name, dim(x)[2L]), call. = FALSE)
    }
  }
  if (length(x) != rows) {
    stop(sprintf("the item column %s has %.0f values for %.0f rows", name, length(x), rows),
         call. = FALSE)
  }
  x
}

kept_positions <- function(df, keep) {
  if (is.null(keep)) return(integer())
  if (!is.character(keep) || anyNA(keep)) {
    stop("keep names the columns to copy, as a character vector without NA", call. = FALSE)
  }
  if (anyDuplicated(keep)) {
    stop(sprintf("the column %s is kept twice", keep[anyDuplicated(keep)]), call. = FALSE)
  }
  clash <- intersect(keep, OUTPUT_COLUMNS)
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

group_items <- function(df, keep = NULL) {
  if (!is.data.frame(df)) {
    stop(sprintf("group_items() takes a data frame of item columns, not %s", describe_type(df)),
         call. = FALSE)
  }
  rows <- .row_names_info(df, 2L)
  kept <- kept_positions(df, keep)
  columns <- names(df)
  if (is.null(columns)) columns <- rep(NA_character_, length(df))
  items <- which(!is.na(columns) & columns %in% ITEMS)
  values <- lapply(items, function(i) item_column(.subset2(df, i), columns[i], rows))
  out <- .Call(C_rcmg_group_items, values, columns[items], as.double(rows))
  if (length(kept)) {
    out <- c(stats::setNames(lapply(kept, function(i) .subset2(df, i)), columns[kept]), out)
  }
  as_frame(out, .row_names_info(df, 0L))
}

return_code_text <- function(code) {
  if (is.logical(code) && all(is.na(code))) code <- as.double(code)
  if (!is.numeric(code) || is.object(code)) {
    stop(sprintf("return_code_text() takes return codes as numbers, not %s", describe_type(code)),
         call. = FALSE)
  }
  .Call(C_rcmg_return_code_text, as.double(code))
}

rehabcmg_version <- function() .Call(C_rcmg_version)
