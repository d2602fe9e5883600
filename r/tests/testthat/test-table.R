# Tables: which columns are items (the library's reading of the names), how
# each R column type is handed over, the rows the library refuses, kept
# columns, shapes and bad arguments. The exact words of the library's
# warnings and messages are held by the shared table of cases (test-cases.R).

test_that("the library's items are the example table's item columns, in record order", {
  items <- rehabcmg_items()
  expect_identical(items$name, setdiff(names(example_table()), "stay_id"))
  expect_false(anyDuplicated(items$name) > 0)
  expect_true(all(diff(items$position) > 0))
  # An item named by two columns makes every row unusable, with a warning
  # about the column; a name that is no item may appear any number of times.
  for (name in items$name) {
    frame <- data.frame(a = "x", b = "y", stay_id = "s", stay_id = "t", check.names = FALSE)
    names(frame)[1:2] <- name
    expect_warning(out <- group_table(frame), sprintf("two columns name the item %s", name), fixed = TRUE)
    expect_identical(out$message, unusable_message(sprintf("the item %s is given twice", name)))
  }
})

test_that("near misses are warned about and ignored; a table without items is refused", {
  table <- example_table()[1:2, ]
  expected <- group_table(table)
  # read.csv makes a repeated header R40.1: the library names it a near miss.
  csv <- "R40,R40,GG0130A1\n20191115,20191116,04\n"
  read <- read.csv(text = csv, colClasses = "character")
  expect_identical(names(read), c("R40", "R40.1", "GG0130A1"))
  expect_warning(group_table(read), '^column "R40\\.1" is not the item R40 ')
  # Each near miss is its own warning, in column order; the columns are not
  # read, and nothing else changes.
  renamed <- table
  names(renamed)[match(c("R6", "GG0130A1"), names(renamed))] <- c("r6", "GG0130A1 ")
  warnings <- character()
  out <- withCallingHandlers(group_table(renamed, keep = "stay_id"), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_length(warnings, 2L)
  expect_match(warnings[1], '^column "r6" is not the item R6 ')
  expect_match(warnings[2], '^column "GG0130A1 " is not the item GG0130A1 ')
  without <- table[setdiff(names(table), c("R6", "GG0130A1"))]
  expect_identical(grouping_columns(out), grouping_columns(group_table(without)))
  # No item column: the library's refusal, for every table function.
  for (f in list(group_table, explain_table, check_table, group_items)) {
    expect_error(f(table["stay_id"]), "^no column names an IRF-PAI item .*the table is not read$")
    expect_error(f(data.frame()), "^no column names an IRF-PAI item")
    expect_error(suppressWarnings(f(data.frame(r21a = "01.1"))),
                 'the column "r21a" would name R21A but for case')
  }
  expect_identical(grouping_columns(expected), grouping_columns(group_table(table)))
})

test_that("every R column type groups as the same values given as text", {
  table <- example_table()
  expected <- grouping_columns(group_table(table))
  scores <- grep("^(GG|R39|H0)", names(table), value = TRUE)
  dates <- c("R6", "R12", "R40")
  as_date <- function(x) as.Date(x, "%Y%m%d")
  blank_as_na <- function(x) ifelse(x == "", NA, x)
  changes <- list(
    "scores as integers" = function(t) { t[scores] <- lapply(t[scores], as.integer); t },
    "scores as doubles" = function(t) { t[scores] <- lapply(t[scores], as.double); t },
    "dates as integers" = function(t) { t[dates] <- lapply(t[dates], as.integer); t },
    "dates as doubles" = function(t) { t[dates] <- lapply(t[dates], as.double); t },
    "dates as Date" = function(t) { t[dates] <- lapply(t[dates], as_date); t },
    "dates as Date held as integers" = function(t) {
      t[dates] <- lapply(t[dates], function(x) structure(as.integer(as_date(x)), class = "Date")); t
    },
    "dates as POSIXct at midnight UTC" = function(t) {
      t[dates] <- lapply(t[dates], function(x) as.POSIXct(x, format = "%Y%m%d", tz = "UTC")); t
    },
    # (as seconds in 32 bits, the birth dates of 1878 do not fit)
    "discharge dates as POSIXct held as integers" = function(t) {
      t$R40 <- .POSIXct(as.integer(as.POSIXct(t$R40, format = "%Y%m%d", tz = "UTC")), tz = "UTC")
      t
    },
    "every column a factor" = function(t) { t[] <- lapply(t, factor); t },
    "factors with an NA level" = function(t) {
      t[] <- lapply(t, function(x) addNA(factor(blank_as_na(x)), ifany = TRUE)); t
    },
    "empty cells as NA" = function(t) { t[] <- lapply(t, blank_as_na); t },
    "empty columns as logical NA" = function(t) {
      empty <- vapply(t, function(x) all(x == ""), logical(1))
      t[empty] <- lapply(t[empty], function(x) rep(NA, length(x))); t
    },
    # I() changes nothing: a factor is read by its levels, a date as a date,
    # not by the numbers R holds them as ("04" is not its code, 3).
    "text columns as AsIs" = function(t) { t[] <- lapply(t, I); t },
    "factors as AsIs" = function(t) { t[] <- lapply(t, function(x) I(factor(x))); t },
    "dates as AsIs Date" = function(t) { t[dates] <- lapply(t[dates], function(x) I(as_date(x))); t },
    "scores as AsIs integers" = function(t) { t[scores] <- lapply(t[scores], function(x) I(as.integer(x))); t },
    "one-column matrices" = function(t) { t[["R40"]] <- matrix(t[["R40"]]); t },
    "columns in another order" = function(t) t[rev(seq_along(t))],
    "blanks around values" = function(t) { t[] <- lapply(t, function(x) paste0(" ", x, "\t")); t }
  )
  for (change in names(changes)) {
    changed <- changes[[change]](table)
    expect_identical(grouping_columns(group_table(changed)), expected, label = change)
  }
  # A factor's codes are not its labels: "04" is the code 3 here.
  expect_false(identical(as.integer(factor(table$GG0130A1)), as.integer(table$GG0130A1)))
})

test_that("values the library refuses make only their row unusable; NA never does", {
  table <- example_table()[1:3, ]
  at <- function(x) as.POSIXct(x, format = "%Y-%m-%d %H:%M", tz = "UTC")
  # column, the three values of rows 1 to 3 (row 2 refused), and how the
  # library shows the refused value in its message
  cases <- list(
    list("GG0130A1", c(4, NaN, 3), "GG0130A1 value NaN "),
    list("GG0130A1", c(4, 4.5, 3), "GG0130A1 value 4.5 "),
    list("GG0130A1", c(4, -Inf, 3), "GG0130A1 value -Inf "),
    list("R21A", c(1.1, 1.1, 1.1), "R21A value 1.1 "),
    list("R21A", c(1L, 1L, 1L), "R21A value 1 "),
    list("R24A", c(389L, 389L, 389L), "R24A value 389 "),
    list("H0350", c(NA, TRUE, NA), "H0350 value TRUE "),
    list("H0350", c(NA, FALSE, NA), "H0350 value FALSE "),
    list("GG0130A1", as.Date(c(NA, "2019-11-15", NA)), "GG0130A1 value 2019-11-15 "),
    list("R40", at(c("2019-11-15 00:00", "2019-11-15 14:30", "2019-11-15 00:00")), "R40 value 2019-11-15T14:30:00Z "),
    list("R40", as.Date(c(NA, "1969-12-31", NA)) + c(0, 0.5, 0), NULL)
  )
  for (case in cases) {
    column <- case[[1]]
    values <- case[[2]]
    changed <- table
    changed[[column]] <- values
    out <- group_table(changed)
    label <- paste(column, format(values[2]))
    if (is.null(case[[3]])) {
      # A day count with a fraction of a day is its day: 1969-12-31.
      expect_identical(out$return_code[2], 3L, label = label)
      next
    }
    expect_identical(out$return_code[2], 99L, label = label)
    expect_true(startsWith(out$message[2], unusable_message(case[[3]])), label = label)
    expect_true(all(is.na(unlist(out[2, c("result", "tier", "cmg", "motor_score", "cognitive_score",
                                          "age", "grouper_version", "library_version")]))))
    # The other rows are grouped as they would be with that cell missing.
    values[2] <- NA
    changed[[column]] <- values
    expect_identical(out[-2, ], group_table(changed)[-2, ], label = label)
  }
  # NA of every type is a missing value, which reads as an empty cell; R's
  # NaN is not NA.
  blank <- table[1, ]
  blank$GG0130A1 <- ""
  for (missing in list(NA, NA_integer_, NA_real_, NA_character_, as.Date(NA), at(NA))) {
    changed <- table[1, ]
    changed$GG0130A1 <- missing
    expect_identical(group_table(changed), group_table(blank), label = class(missing)[1])
  }
  expect_false(identical(group_table(blank), group_table(table[1, ])))
})

test_that("rows the library cannot use get 99 and its message; NA is an empty value", {
  table <- example_table()[1:3, ]
  expected <- group_table(table)
  changed <- table
  changed$R21A[2] <- "04.22111"
  changed$R24A[3] <- strrep("J", 1e6)
  out <- group_table(changed)
  expect_identical(out$return_code, c(0L, 99L, 99L))
  expect_identical(out$message[2], unusable_message(
    'R21A value "04.22111" is 8 bytes long; the grouper reads 7 for this item'))
  expect_match(out$message[3], 'R24A value "J{48}"\\.\\.\\. is 1000000 bytes long', fixed = FALSE)
  expect_identical(out[1, ], expected[1, ])

  missing <- table
  missing$R24A[1] <- NA
  blank <- table
  blank$R24A[1] <- ""
  expect_identical(group_table(missing), group_table(blank))
  expect_false(identical(group_table(blank)$result[1], expected$result[1]))
})

test_that("non-ASCII values reach the library as UTF-8 and messages are valid UTF-8", {
  table <- example_table()[1, ]
  utf8 <- table
  utf8$R24A <- "\u00e9\u00e9\u00e9\u00e9\u00e9"  # ten bytes: too long for a code
  latin1 <- utf8
  latin1$R24A <- iconv(utf8$R24A, "UTF-8", "latin1")
  expect_identical(Encoding(latin1$R24A), "latin1")
  out <- group_table(utf8)
  expect_identical(out$message, unusable_message(
    sprintf('R24A value "%s" is 10 bytes long; the grouper reads 8 for this item', utf8$R24A)))
  expect_identical(group_table(latin1), out)
  expect_identical(group_table(transform(utf8, R24A = factor(R24A))), out)
  expect_identical(group_table(transform(latin1, R24A = factor(R24A))), out)
  # A long value is shown cut before the character its 48th byte would
  # split, so the message is valid UTF-8.
  utf8$R24A <- paste0("a", strrep("\u00e9", 30))
  message <- group_table(utf8)$message
  expect_true(validUTF8(message))
  expect_match(message, paste0('"a', strrep("\u00e9", 23), '"...'), fixed = TRUE)
  # Bytes that are no UTF-8 (a string marked "bytes") are shown as \xNN.
  raw <- table
  raw$R24A <- "\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9"
  Encoding(raw$R24A) <- "bytes"
  message <- group_table(raw)$message
  expect_true(validUTF8(message))
  expect_match(message, 'R24A value "\\xe9\\xe9', fixed = TRUE)
  # The whole message: each byte of no character as \xNN, and a character of
  # UTF-8 among them as it is.
  expect_identical(message, unusable_message(paste0(
    'R24A value "', strrep("\\xe9", 9), '" is 9 bytes long; the grouper reads 8 for this item')))
  raw$R24A <- "\xc3\xa9\xe9\xe9\xe9\xe9\xe9\xe9\xe9"
  Encoding(raw$R24A) <- "bytes"
  expect_identical(group_table(raw)$message, unusable_message(paste0(
    'R24A value "\u00e9', strrep("\\xe9", 7), '" is 9 bytes long; the grouper reads 8 for this item')))
})

test_that("kept columns come first, as they are", {
  table <- example_table()
  table$weight <- seq_len(nrow(table)) / 2
  out <- group_table(table, keep = c("weight", "stay_id"))
  expect_named(out, c("weight", "stay_id", rehabcmg:::OUTPUT_COLUMNS))
  expect_identical(out$weight, table$weight)
  expect_identical(out$stay_id, table$stay_id)
  expect_identical(grouping_columns(out), grouping_columns(group_table(table)))
  # A kept item is copied and grouped.
  expect_identical(group_table(table, keep = "R21A")$R21A, table$R21A)

  errors <- list(
    list("ward", "no column ward to keep"),
    list(c("stay_id", "stay_id"), "the column stay_id is kept twice"),
    list("message", "has the name of an output column"),
    list(1L, "character vector without NA"),
    list(NA_character_, "character vector without NA")
  )
  for (case in errors) expect_error(group_table(table, keep = case[[1]]), case[[2]])
  twice <- cbind(table, table["stay_id"])
  expect_error(group_table(twice, keep = "stay_id"), "not the only one of that name")
  # The columns explain and check add are output columns too.
  table$warnings <- "w"
  table$tier_row <- 1
  expect_error(check_table(table, keep = "warnings"), "kept column warnings has the name of an output")
  expect_error(explain_table(table, keep = "tier_row"), "kept column tier_row has the name of an output")
  expect_named(group_table(table, keep = c("warnings", "tier_row")),
               c("warnings", "tier_row", rehabcmg:::OUTPUT_COLUMNS))
})

test_that("frames of any shape give one row per row, with their row names", {
  table <- example_table()
  empty <- group_table(table[0, ])
  expect_named(empty, rehabcmg:::OUTPUT_COLUMNS)
  expect_equal(nrow(empty), 0L)
  expect_named(check_table(table[0, ]), c(rehabcmg:::OUTPUT_COLUMNS, "warnings"))
  rownames(table) <- table$stay_id
  out <- group_table(table[c(3, 1), ])
  expect_identical(rownames(out), c("stay-03", "stay-01"))
  # A column that is no item is not read, whatever it holds.
  table$notes <- I(lapply(seq_len(nrow(table)), function(i) list(i)))
  expect_identical(grouping_columns(group_table(table)), grouping_columns(group_table(example_table())))
})

test_that("an item column the library cannot take is refused, naming the column", {
  table <- example_table()
  expect_error(group_table(as.list(table)), "takes a data frame of item columns, not a list")
  expect_error(group_table(as.matrix(table)), "not a character matrix")
  expect_error(group_table(table$R21A), "not a character vector")
  expect_error(group_table(NULL), "not NULL")
  expect_error(check_table(NULL), "^check_table\\(\\) takes a data frame")
  changed <- function(column, values) {
    t <- table
    t[[column]] <- values
    t
  }
  n <- nrow(table)
  refusals <- list(
    list(changed("R21A", as.list(table$R21A)), "the item column R21A is a list"),
    list(changed("GG0130A1", rep(complex(real = 1, imaginary = 1), n)),
         "the item column GG0130A1 is a complex vector"),
    list(changed("H0350", as.raw(seq_len(n))), "the item column H0350 is a raw vector"),
    list(changed("R40", as.POSIXlt(rep("2019-11-15", n), tz = "UTC")),
         "the item column R40 is an object of class POSIXlt/POSIXt"),
    list(changed("R6", matrix("19500302", n, 2)), "the item column R6 is a matrix of 2 columns"),
    # bit64's integer64 keeps 64-bit integers in the bits of doubles.
    list(changed("R40", structure(rep(0, n), class = "integer64")),
         "the item column R40 is of class integer64"),
    list(changed("H0350", structure(rep(c(1L, 5L), length.out = n), levels = "2", class = "factor")),
         "the factor column H0350 holds the code 5 in row 2, which names none of its 1 levels")
  )
  for (case in refusals) {
    for (f in list(group_table, explain_table, check_table)) expect_error(f(case[[1]]), case[[2]], fixed = TRUE)
  }
  # A bad factor code far down a table grouped by threads is the same error.
  long <- table[rep(seq_len(n), length.out = 5000), ]
  long$H0350 <- structure(replace(rep(1L, 5000), 4500, 7L), levels = "2", class = "factor")
  expect_error(group_table(long, threads = 2), "holds the code 7 in row 4500, which names none of its 1 levels",
               fixed = TRUE)
  for (threads in list(0, 1.5, NA, "2", c(1, 2), 65)) {
    expect_error(group_table(table, threads = threads), "threads must be a whole number from 1 to 64")
  }
  expect_error(check_table(table, normalize_codes = "yes"), "normalize_codes must be TRUE or FALSE")
  expect_error(check_table(table, normalize_codes = NA), "normalize_codes must be TRUE or FALSE")
})

test_that("rows of random values come back one for one, however the chunks and threads fall", {
  set.seed(20240611)
  rows <- 5000
  pieces <- c("", " ", "0", "01", "4", "04", "88", "IRF-PAI", "01.1", "04.2211", "J38.01^^",
              "19500302", "20191115", "\u00e9", "x\ty", "'\"", strrep("9", 12))
  items <- rehabcmg_items()$name
  frame <- as.data.frame(lapply(stats::setNames(items, items), function(name) {
    values <- sample(pieces, rows, replace = TRUE)
    values[sample(rows, rows / 10)] <- NA
    values
  }), stringsAsFactors = FALSE)
  # Numbers, logical values and dates beside the texts.
  frame$GG0130A1 <- sample(c(1:6, 88L, NA), rows, replace = TRUE)
  frame$GG0130B1 <- sample(c(1, 2.5, NaN, NA, Inf), rows, replace = TRUE)
  frame$H0350 <- sample(c(TRUE, NA, NA), rows, replace = TRUE)
  frame$R40 <- as.Date("2019-10-01") + sample(c(0:400, NA), rows, replace = TRUE)
  out <- group_table(frame)
  expect_equal(nrow(out), rows)
  expect_true(all(out$return_code %in% c(0L, 1L, 2L, 3L, 5L, 6L, 7L, 9L, 99L)))
  expect_identical(out$message == "" | startsWith(out$message, "grouped"), out$return_code == 0L)
  expect_true(all(validUTF8(out$message)))
  checked <- check_table(frame)
  explained <- explain_table(frame)
  expect_identical(grouping_columns(checked), grouping_columns(out))
  expect_identical(grouping_columns(explained), grouping_columns(out))
  expect_true(all(checked$warnings[out$return_code == 99L] == ""))
  # Chunks of 2048 rows grouped by other threads give the same.
  for (threads in c(2L, 3L)) {
    expect_identical(group_table(frame, threads = threads), out, label = paste(threads, "threads"))
    expect_identical(explain_table(frame, threads = threads), explained, label = paste(threads, "threads"))
  }
  # Rows near the ends of the chunks the table is grouped in, alone.
  for (i in c(1, 2047, 2048, 2049, 4096, 4097, rows)) {
    expect_identical(as.list(group_table(frame[i, ])), as.list(out[i, ]), label = paste("row", i))
    expect_identical(as.list(check_table(frame[i, ])), as.list(checked[i, ]), label = paste("row", i))
  }
})
