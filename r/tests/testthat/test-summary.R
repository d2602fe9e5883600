# summarize_groups() and report_groups(): the library's summary of a table,
# counted through rehabcmg_summary_add_typed_table chunk by chunk, against what
# group_table() and check_table() give for the same rows; suppression, weights
# worked out by hand, and the report page holding the same JSON.

WEIGHTS <- "rule_set,cmg,tier,relative_weight\n4.00,0102,B,1.0530\n4.00,0702,D,1.2377\n"

# The example stays, with a row that cannot be used, one without a discharge
# date and a mistyped code, `copies` times over.
mixed_table <- function(copies = 1L) {
  table <- example_table()
  table$R21A[5] <- "04.22111"
  table$R40[6] <- ""
  table$R24A[3] <- "j38.01"
  table <- table[rep(seq_len(nrow(table)), copies), ]
  rownames(table) <- NULL
  table
}

# The counts of a column of texts, named by text, in the order of `names`.
counts_of <- function(values, names) as.integer(table(factor(values, levels = names)))

test_that("the summary counts what group_table and check_table give for the same rows", {
  # 3,000 rows: the library is handed two chunks of the table.
  table <- mixed_table(300L)
  grouped <- group_table(table)
  s <- summarize_groups(table, min_cell = 1L)
  expect_identical(s$totals$read, nrow(table))
  expect_identical(s$totals$grouped, sum(grouped$return_code == 0L))
  expect_identical(s$return_codes$return_code, sort(unique(grouped$return_code)))
  expect_identical(s$return_codes$assessments,
                   counts_of(grouped$return_code, s$return_codes$return_code))
  expect_identical(s$return_codes$text, return_code_text(s$return_codes$return_code))
  unusable <- grouped$message[grouped$return_code == 99L]
  expect_identical(s$messages$message, unique(unusable))
  expect_identical(s$messages$assessments, length(unusable))
  expect_identical(length(unusable), 300L)
  ok <- grouped$return_code == 0L
  expect_identical(s$cmgs$stays, counts_of(grouped$cmg[ok], s$cmgs$cmg))
  expect_identical(s$cmgs$D, counts_of(grouped$cmg[ok & grouped$tier == "D"], s$cmgs$cmg))
  expect_identical(s$tiers$stays, counts_of(grouped$tier[ok], c("A", "B", "C", "D")))
  read <- grouped$return_code != 99L
  months <- ifelse(nzchar(table$R40), sprintf("%s-%s", substr(table$R40, 1, 4), substr(table$R40, 5, 6)),
                   "unknown")[read]
  expect_identical(s$months$assessments, counts_of(months, s$months$month))
  expect_identical(s$months$month[nrow(s$months) - 1:0], c("unknown", "outside"))
  expect_identical(s$ages$stays, counts_of(grouped$age[ok], s$ages$age))
  expect_identical(s$totals$checked, 0L)
  expect_null(s$warning_kinds)

  checked <- check_table(table)
  counted <- summarize_groups(table, min_cell = 1L, check = TRUE)
  expect_identical(counted$totals$checked, nrow(table))
  expect_identical(counted$totals$with_warnings, sum(nzchar(checked$warnings)))
  expect_identical(counted$warning_items$item[1], "R24A")
  # Checking changes no other count.
  same <- c("return_codes", "cmgs", "months", "ages")
  expect_identical(counted[same], s[same])
})

test_that("a table of many chunks counts as its part repeated", {
  one <- summarize_groups(mixed_table(1L), min_cell = 1L, check = TRUE)
  many <- summarize_groups(mixed_table(1000L), min_cell = 1L, check = TRUE)
  for (name in c("return_codes", "rule_sets", "cmgs", "motor_scores", "warning_kinds")) {
    counted <- vapply(one[[name]], is.integer, logical(1)) &
      !names(one[[name]]) %in% c("return_code", "from", "to")
    expected <- one[[name]]
    expected[counted] <- lapply(expected[counted], function(x) 1000L * x)
    expect_identical(many[[name]], expected, label = name)
  }
})

test_that("no count from 1 to min_cell - 1 is shown", {
  # Twelve copies reach 11; three stays of a later month stay below it.
  few <- example_table()[1:3, ]
  few$R40 <- "20300115"
  table <- rbind(mixed_table(12L), few)
  for (min_cell in c(11L, 20L)) {
    s <- summarize_groups(table, weights = WEIGHTS, min_cell = min_cell, check = TRUE)
    expect_identical(jsonlite::parse_json(attr(s, "json"))$suppressed_below, min_cell)
    hidden <- 0L
    for (name in names(s)) {
      for (column in setdiff(names(s[[name]]), c("return_code", "fiscal_year", "from", "to", "score",
                                                   "age", "rows", "rows_of_other_cmgs"))) {
        values <- s[[name]][[column]]
        if (!is.integer(values)) next
        expect_false(any(values > 0L & values < min_cell, na.rm = TRUE), label = paste(name, column))
        hidden <- hidden + sum(is.na(values))
      }
    }
    expect_gt(hidden, 0L)
  }
  expect_false(anyNA(summarize_groups(table, min_cell = 1L)$return_codes$assessments))
})

test_that("the case-mix index is the library's, worked out by hand", {
  # Twelve copies: rule set 4.00 gives 12 stays of B0102 (1.0530) and 12 of
  # D0702 (1.2377); the other 60 grouped stays have no weight.
  table <- example_table()[rep(1:10, 12), ]
  s <- summarize_groups(table, weights = WEIGHTS)
  expect_identical(s$case_mix$key, "rule_set")
  expect_identical(s$case_mix$weighted_stays, 24L)
  expect_equal(s$case_mix$weight_sum, 12 * 1.0530 + 12 * 1.2377, tolerance = 1e-12)
  expect_identical(s$case_mix$case_mix_index, 1.1454)  # 27.4884 / 24 = 1.14535, half up
  expect_identical(s$case_mix$missing_weights, 60L)
  expect_identical(paste(s$missing_weights$cmg, s$missing_weights$tier),
                   c("0102 D", "0103 A", "0103 B", "0103 D", "0502 D"))
  expect_identical(s$case_mix_by_ric$case_mix_index, c(1.053, 1.2377))
  # The same weights as a file, as a data frame read as text, as raw bytes.
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(path))
  writeLines(WEIGHTS, path, sep = "")
  frame <- read.csv(path, colClasses = "character")
  for (given in list(path, frame, charToRaw(WEIGHTS))) {
    expect_identical(attr(summarize_groups(table, weights = given), "json"), attr(s, "json"))
  }
  expect_null(summarize_groups(table)$case_mix)
})

test_that("weights the library cannot read are refused in its words", {
  table <- example_table()
  expect_error(summarize_groups(table, weights = "cmg,tier,relative_weight\n0101,A,1\n0102,E,1\n"),
               'weights file line 3: tier "E" is not one of A, B, C, D', fixed = TRUE)
  # read.csv without colClasses drops the CMG's leading zero; the library
  # says so.
  expect_error(summarize_groups(table, weights = read.csv(text = WEIGHTS)), "leading zero", fixed = TRUE)
  expect_error(summarize_groups(table, weights = 42), "weights are NULL, a data frame", fixed = TRUE)
  expect_error(summarize_groups(table, weights = "no-such-weights.csv"), "no weights file", fixed = TRUE)
})

test_that("bad arguments are refused", {
  table <- example_table()
  expect_error(summarize_groups(as.matrix(table)), "takes a data frame", fixed = TRUE)
  expect_error(summarize_groups(table, min_cell = 0), "min_cell must be a whole number", fixed = TRUE)
  expect_error(summarize_groups(table, min_cell = 2.5), "min_cell must be a whole number", fixed = TRUE)
  expect_error(summarize_groups(table, check = "yes"), "check must be TRUE or FALSE", fixed = TRUE)
  expect_error(summarize_groups(table["stay_id"]), "no column names an IRF-PAI item", fixed = TRUE)
  expect_error(report_groups(table, NA_character_), "path is the file to write", fixed = TRUE)
  expect_error(report_groups(table, tempfile(), title = 1), "title is NULL or one string", fixed = TRUE)
})

test_that("the report holds the summary's JSON and replaces a file only when whole", {
  table <- mixed_table(3L)
  folder <- tempfile("report")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  path <- file.path(folder, "report.html")
  expect_identical(report_groups(table, path, weights = WEIGHTS, min_cell = 3L, check = TRUE,
                                 title = "Ward <B>"), path)
  page <- rawToChar(readBin(path, "raw", file.size(path)))
  Encoding(page) <- "UTF-8"
  json <- sub('.*<script type="application/json" id="summary-json">(.*?)</script>.*', "\\1", page)
  expect_identical(json, attr(summarize_groups(table, weights = WEIGHTS, min_cell = 3L, check = TRUE), "json"))
  expect_match(page, "<title>Ward &lt;B&gt;</title>", fixed = TRUE)
  writeLines("the report before", path)
  expect_error(report_groups(table, path, weights = "cmg,tier\n"))
  expect_identical(readLines(path), "the report before")
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "report.html")
})
