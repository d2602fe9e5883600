# The shared table of cases (the repository's tests/cases/table_cases.json),
# which every host runs: each case's table as a data frame of R's own column
# types, grouped, explained and checked, with the library's warnings about the
# column names, its refusal of a table without items, and each row's code,
# result, motor score and message. R can hold every column type of the file
# (a NaN that is not NA is R's NaN), so no case is left out.

cases_file <- function() {
  # scripts/r_check.sh copies the file beside the tests of the package it
  # builds; the tests of r/ in the repository read it where it lives.
  candidates <- c(test_path("table_cases.json"),
                  test_path("..", "..", "..", "tests", "cases", "table_cases.json"))
  found <- candidates[file.exists(candidates)]
  if (length(found) == 0L) {
    stop("the shared table of cases is missing: build the package with scripts/r_check.sh, ",
         "which copies tests/cases/table_cases.json into its tests")
  }
  found[[1L]]
}

# A column of the file as R holds such values: text as character, int64 as
# double (exact for these values), int32 as integer, double as double ("NaN"
# and "Inf" as R's NaN and Inf), date as Date, timestamp as POSIXct in UTC,
# bool as logical; null as NA.
case_column <- function(type, cells) {
  present <- !vapply(cells, is.null, logical(1))
  values <- function(read, missing) {
    out <- rep(missing, length(cells))
    out[present] <- vapply(cells[present], read, missing)
    out
  }
  number <- function(x) {
    if (!is.character(x)) return(as.double(x))
    switch(x, "NaN" = NaN, "Inf" = Inf, "-Inf" = -Inf, stop("not a number: ", x))
  }
  switch(type,
         text = values(as.character, NA_character_),
         int64 = values(as.double, NA_real_),
         int32 = values(as.integer, NA_integer_),
         double = values(number, NA_real_),
         date = as.Date(values(as.character, NA_character_), format = "%Y-%m-%d"),
         timestamp = as.POSIXct(values(as.character, NA_character_), format = "%Y-%m-%dT%H:%M:%S",
                                tz = "UTC"),
         bool = values(as.logical, NA),
         stop("a column type the R runner does not know: ", type))
}

# A case's table: the base columns (one text column per item of `base` that
# the case neither omits nor names exactly), then the case's own, names kept
# as they are, repeated ones included.
case_frame <- function(case, base) {
  own <- lapply(case$columns, function(column) case_column(column$type, column$cells))
  own_names <- vapply(case$columns, function(column) column$name, character(1))
  rows <- if (length(own)) length(own[[1L]]) else 1L
  columns <- list()
  column_names <- character()
  if (!identical(case$base, FALSE)) {
    omit <- c(unlist(case$omit), own_names)
    for (item in setdiff(names(base), omit)) {
      columns[[length(columns) + 1L]] <- rep(base[[item]], rows)
      column_names <- c(column_names, item)
    }
  }
  structure(c(columns, own), names = c(column_names, own_names), class = "data.frame",
            row.names = .set_row_names(rows))
}

# Runs f on a case's table: its warnings in order, and its data frame or its
# error.
run_case <- function(f, frame) {
  warnings <- character()
  out <- withCallingHandlers(
    tryCatch(f(frame), error = function(e) e),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(out = out, warnings = warnings)
}

test_that("every shared table case gives its warnings, refusal and rows through every table function", {
  file <- jsonlite::fromJSON(cases_file(), simplifyVector = FALSE)
  cases <- file$cases
  expect_gt(length(cases), 0L)
  unusable <- paste0(rehabcmg:::unusable_text("table_row"), "; ")
  functions <- list(group_table = group_table, explain_table = explain_table,
                    check_table = check_table)
  ran <- 0L
  for (case in cases) {
    frame <- case_frame(case, file$base)
    for (name in names(functions)) {
      label <- sprintf("%s: %s", name, case$name)
      got <- run_case(functions[[name]], frame)
      expect_identical(got$warnings, as.character(unlist(case$warnings)), label = label)
      if (!is.null(case$error)) {
        expect_s3_class(got$out, "error")
        expect_identical(conditionMessage(got$out), case$error, label = label)
        expect_length(case$rows, 0L)
        next
      }
      out <- got$out
      expect_s3_class(out, "data.frame")
      want <- case$rows
      expect_identical(nrow(out), length(want), label = label)
      if (nrow(out) != length(want)) next
      code <- vapply(want, function(row) as.integer(row$return_code), integer(1))
      result <- vapply(want, function(row) row$result, character(1))
      motor <- vapply(want, function(row) row$motor_score, character(1))
      message <- vapply(want, function(row) row$message, character(1))
      expect_identical(out$return_code, code, label = label)
      expect_identical(ifelse(is.na(out$result), "", out$result), result, label = label)
      grouped <- result != ""
      expect_identical(out$motor_score[grouped], motor[grouped], label = label)
      expect_true(all(motor[!grouped] == ""), label = label)
      expect_identical(out$message, ifelse(code == 99L, paste0(unusable, message), message),
                       label = label)
    }
    ran <- ran + 1L
  }
  # No case is left out: R holds every column type of the file.
  expect_identical(ran, length(cases))
})
