test_that("the package's item names are exactly the items the library reads", {
  items <- rehabcmg:::ITEMS
  expect_length(items, 66L)
  expect_setequal(items, setdiff(names(example_table()), "stay_id"))
  # An item named by two columns makes the library refuse every row; a name
  # that is no item is ignored however often it appears.
  for (name in c(items, "stay_id", "r21a", "R21A ")) {
    frame <- data.frame(a = "x", b = "y")
    names(frame) <- c(name, name)
    out <- group_items(frame)
    if (name %in% items) {
      expect_identical(out$message, unusable_message(sprintf("the item %s is given twice", name)))
    } else {
      expect_identical(out$return_code, 1L, label = name)
    }
  }
})

test_that("values of any R type that holds them group as the same values as text", {
  table <- example_table()
  expected <- grouping_columns(group_items(table))
  scores <- grep("^(GG|R39)", names(table), value = TRUE)
  dates <- c("R6", "R12", "R40")
  as_date <- function(x) as.Date(x, "%Y%m%d")
  changes <- list(
    "scores as integers" = function(t) { t[scores] <- lapply(t[scores], as.integer); t },
    "scores as doubles" = function(t) { t[scores] <- lapply(t[scores], as.double); t },
    "dates as integers" = function(t) { t[dates] <- lapply(t[dates], as.integer); t },
    "dates as doubles" = function(t) { t[dates] <- lapply(t[dates], as.double); t },
    "dates as Date" = function(t) { t[dates] <- lapply(t[dates], as_date); t },
    "dates as POSIXct" = function(t) {
      t[dates] <- lapply(t[dates], function(x) as.POSIXct(x, format = "%Y%m%d", tz = "UTC")); t
    },
    "every column a factor" = function(t) { t[] <- lapply(t, factor); t },
    "factors with an NA level" = function(t) {
      t[] <- lapply(t, function(x) addNA(factor(ifelse(x == "", NA, x)), ifany = TRUE)); t
    },
    "empty cells as NA" = function(t) { t[] <- lapply(t, function(x) ifelse(x == "", NA, x)); t },
    "empty columns as logical NA" = function(t) {
      empty <- vapply(t, function(x) all(x == ""), logical(1))
      t[empty] <- lapply(t[empty], function(x) rep(NA, length(x))); t
    },
    "text columns as AsIs" = function(t) { t[] <- lapply(t, I); t },
    "columns in another order" = function(t) t[rev(seq_along(t))],
    "blanks around values" = function(t) { t[] <- lapply(t, function(x) paste0(" ", x, "\t")); t }
  )
  for (change in names(changes)) {
    changed <- changes[[change]](table)
    expect_identical(grouping_columns(group_items(changed)), expected, label = change)
  }
})

test_that("a number that is not an item's text makes its row unusable, and only its row", {
  table <- example_table()[1:3, ]
  cases <- list(
    list("R21A", c(1.1, 1.1, 1.2), "R21A value 1.1 is a number, .*read this column as character"),
    list("R21A", c(1L, 1L, 1L), "R21A value 1 is a number, .*read this column as character"),
    list("GG0130A1", c(4, 4.5, 3), "GG0130A1 value 4.5 is not a whole number; read this column as character"),
    list("GG0130A1", c(4, Inf, 3), "GG0130A1 value Inf is not a finite number"),
    list("GG0130A1", c(4, -Inf, 3), "GG0130A1 value -Inf is not a finite number"),
    list("GG0130A1", c(4, NaN, 3), "GG0130A1 value NaN is not a finite number"),
    list("R6", c(19500302, 1e17, 19380519), "R6 value 1e\\+17 is too large a number to be written out exactly"),
    list("H0350", c(NA, TRUE, NA), "H0350 value TRUE is TRUE or FALSE, not a value of the item"),
    list("H0350", c(NA, FALSE, NA), "H0350 value FALSE is TRUE or FALSE"),
    list("H0350", structure(c(1L, 5L, 1L), levels = "2", class = "factor"),
         "H0350 value is the factor code 5, which names no level of the factor")
  )
  for (case in cases) {
    column <- case[[1]]
    values <- case[[2]]
    changed <- table
    changed[[column]] <- values
    out <- group_items(changed)
    label <- paste(column, format(unclass(values)[2]))
    expect_identical(out$return_code[2], 99L, label = label)
    expect_match(out$message[2], paste0("^table row could not be used; ", case[[3]]), label = label)
    expect_true(all(is.na(unlist(out[2, c("result", "tier", "cmg", "motor_score", "cognitive_score",
                                          "age", "grouper_version", "library_version")]))))
    # The other rows are grouped as they would be with that cell empty.
    values[2] <- NA
    changed[[column]] <- values
    expect_identical(out[-2, ], group_items(changed)[-2, ], label = label)
  }
})

test_that("rows the library cannot use get 99 and its message; NA is an empty value", {
  table <- example_table()[1:3, ]
  expected <- group_items(table)
  changed <- table
  changed$R21A[2] <- "04.22111"
  changed$R24A[3] <- strrep("J", 1e6)
  out <- group_items(changed)
  expect_identical(out$return_code, c(0L, 99L, 99L))
  expect_identical(out$message[2], unusable_message(
    'R21A value "04.22111" is 8 bytes long; the grouper reads 7 for this item'))
  expect_match(out$message[3], 'R24A value "J{48}"\\.\\.\\. is 1000000 bytes long', fixed = FALSE)
  expect_identical(out[1, ], expected[1, ])

  missing <- table
  missing$R24A[1] <- NA
  blank <- table
  blank$R24A[1] <- ""
  expect_identical(group_items(missing), group_items(blank))
  expect_false(identical(group_items(blank)$result[1], expected$result[1]))
})

test_that("non-ASCII values reach the library as UTF-8 and messages are valid UTF-8", {
  table <- example_table()[1, ]
  utf8 <- table
  utf8$R24A <- "\u00e9\u00e9\u00e9\u00e9\u00e9"  # ten bytes: too long for a code
  latin1 <- utf8
  latin1$R24A <- iconv(utf8$R24A, "UTF-8", "latin1")
  expect_identical(Encoding(latin1$R24A), "latin1")
  out <- group_items(utf8)
  expect_identical(out$message, unusable_message(
    sprintf('R24A value "%s" is 10 bytes long; the grouper reads 8 for this item', utf8$R24A)))
  expect_identical(group_items(latin1), out)
  expect_identical(group_items(transform(utf8, R24A = factor(R24A))), out)
  # A long value is shown cut before the character its 48th byte would
  # split, so the message is valid UTF-8.
  utf8$R24A <- paste0("a", strrep("\u00e9", 30))
  message <- group_items(utf8)$message
  expect_true(validUTF8(message))
  expect_match(message, paste0('"a', strrep("\u00e9", 23), '"...'), fixed = TRUE)
})

test_that("kept columns come first, as they are", {
  table <- example_table()
  table$weight <- seq_len(nrow(table)) / 2
  out <- group_items(table, keep = c("weight", "stay_id"))
  expect_named(out, c("weight", "stay_id", rehabcmg:::OUTPUT_COLUMNS))
  expect_identical(out$weight, table$weight)
  expect_identical(out$stay_id, table$stay_id)
  expect_identical(grouping_columns(out), grouping_columns(group_items(table)))
  # A kept item is copied and grouped.
  expect_identical(group_items(table, keep = "R21A")$R21A, table$R21A)

  errors <- list(
    list("ward", "no column ward to keep"),
    list(c("stay_id", "stay_id"), "the column stay_id is kept twice"),
    list("message", "has the name of an output column"),
    list(1L, "character vector without NA"),
    list(NA_character_, "character vector without NA")
  )
  for (case in errors) expect_error(group_items(table, keep = case[[1]]), case[[2]])
  twice <- cbind(table, table["stay_id"])
  expect_error(group_items(twice, keep = "stay_id"), "not the only one of that name")
})

test_that("frames of any shape give one row per row, with their row names", {
  table <- example_table()
  empty <- group_items(table[0, ])
  expect_named(empty, rehabcmg:::OUTPUT_COLUMNS)
  expect_equal(nrow(empty), 0L)
  expect_equal(nrow(group_items(data.frame())), 0L)
  # Rows without any item are empty assessments.
  no_items <- group_items(data.frame(note = c("a", "b", "c")))
  expect_identical(no_items$return_code, rep(1L, 3))
  expect_identical(group_items(table["stay_id"][1:2, , drop = FALSE])$return_code, c(1L, 1L))
  rownames(table) <- table$stay_id
  out <- group_items(table[c(3, 1), ])
  expect_identical(rownames(out), c("stay-03", "stay-01"))
  # A column that is no item is not read, whatever it holds.
  table$notes <- I(lapply(seq_len(nrow(table)), function(i) list(i)))
  expect_identical(grouping_columns(group_items(table)), grouping_columns(group_items(example_table())))
})

test_that("what is not a frame of item values is refused with a clear error", {
  table <- example_table()
  expect_error(group_items(as.list(table)), "takes a data frame of item columns, not a list")
  expect_error(group_items(as.matrix(table)), "not a character matrix")
  expect_error(group_items(table$R21A), "not a character vector")
  expect_error(group_items(NULL), "not NULL")
  listed <- table
  listed$R21A <- as.list(listed$R21A)
  expect_error(group_items(listed), "the item column R21A is a list")
  complex <- table
  complex$GG0130A1 <- complex(real = 1, imaginary = 1)
  expect_error(group_items(complex), "the item column GG0130A1 is a complex vector")
  raw <- table
  raw$H0350 <- as.raw(seq_len(nrow(table)))
  expect_error(group_items(raw), "the item column H0350 is a raw vector")
  wide <- table
  wide$R6 <- matrix("19500302", nrow(table), 2)
  expect_error(group_items(wide), "the item column R6 is a matrix of 2 columns")
})

test_that("rows of random values come back one for one, however the blocks fall", {
  set.seed(20240611)
  rows <- 1500
  pieces <- c("", " ", "0", "01", "4", "04", "88", "IRF-PAI", "01.1", "04.2211", "J38.01^^",
              "19500302", "20191115", "\u00e9", "x\ty", "'\"", strrep("9", 12))
  items <- rehabcmg:::ITEMS
  frame <- as.data.frame(lapply(stats::setNames(items, items), function(name) {
    values <- sample(pieces, rows, replace = TRUE)
    values[sample(rows, rows / 10)] <- NA
    values
  }), stringsAsFactors = FALSE)
  out <- group_items(frame)
  expect_equal(nrow(out), rows)
  expect_true(all(out$return_code %in% c(0L, 1L, 2L, 3L, 5L, 6L, 7L, 9L, 99L)))
  expect_identical(out$message == "", out$return_code == 0L)
  expect_true(all(validUTF8(out$message)))
  # Rows near the ends of the blocks the table is grouped in, alone.
  for (i in c(1, 511, 512, 513, 1024, 1025, rows)) {
    expect_identical(as.list(group_items(frame[i, ])), as.list(out[i, ]), label = paste("row", i))
  }
})
