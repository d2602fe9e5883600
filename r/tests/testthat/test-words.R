test_that("return_code_text gives the library's words, vectorised", {
  codes <- c(0, 1, 2, 3, 5, 6, 7, 9, 99)
  words <- return_code_text(codes)
  expect_identical(words[c(1, 2, 8)], c("grouped", "assessment system code is not IRF-PAI",
                                        "impairment group not in the RIC table"))
  expect_false(anyDuplicated(words) > 0)
  expect_identical(return_code_text(as.integer(codes)), words)
  unknown <- c(4, 8, -1, 100, 2^31, -2^31 - 1, 1.5, Inf, -Inf)
  expect_true(all(return_code_text(unknown) == "unknown return code"))
  expect_identical(return_code_text(c(NA, 0, NaN)), c(NA, "grouped", NA))
  expect_identical(return_code_text(NA), NA_character_)
  expect_identical(return_code_text(integer()), character())
  expect_error(return_code_text("9"), "takes return codes as numbers, not a character vector")
  expect_error(return_code_text(factor(9)), "not an object of class factor")
  expect_error(return_code_text(list(9)), "not a list")
})

test_that("rehabcmg_version is the library's release", {
  version <- rehabcmg_version()
  expect_match(version, "^[0-9]+\\.[0-9]+\\.[0-9]+")
  expect_true(package_version(version) >= package_version("0.1.0"))
})

test_that("each kind of input has the library's own words for an input that cannot be used", {
  kinds <- c("record", "xml", "table_row", "items")
  words <- vapply(kinds, rehabcmg:::unusable_text, character(1))
  expect_false(anyDuplicated(words) > 0)
  expect_true(all(nzchar(words)))
  expect_match(words[["table_row"]], "table row")
  expect_match(words[["xml"]], "XML document")
  # Each door's message of 99 starts with its kind's words.
  expect_true(startsWith(group_xml("<a>")$message, paste0(words[["xml"]], "; ")))
  table <- example_table()[1, ]
  table$R40 <- "2019111599"
  expect_true(startsWith(group_table(table)$message, paste0(words[["table_row"]], "; ")))
})

test_that("rehabcmg_items and rehabcmg_rule_sets are the library's lists", {
  items <- rehabcmg_items()
  expect_named(items, c("name", "label", "kind", "position", "length", "value_position", "value_length"))
  expect_identical(nrow(items), 66L)
  expect_setequal(unique(items$kind), c("identity", "date", "impairment group", "diagnosis code", "score"))
  expect_identical(items$name[items$kind == "date"], c("R6", "R12", "R40"))
  # The fields follow each other without overlap up to the record's end.
  ends <- items$position + items$length - 1L
  expect_true(all(items$position[-1] > ends[-nrow(items)]))
  expect_identical(ends[nrow(items)], nchar(example_records()[1], "bytes"))
  expect_true(all(items$value_length <= items$length))
  expect_true(all(nzchar(items$label)))

  sets <- rehabcmg_rule_sets()
  expect_named(sets, c("version", "code_system", "scoring", "first_discharge", "last_discharge",
                       "diagnosis_fields", "caret_ends_list"))
  expect_s3_class(sets$first_discharge, "Date")
  expect_s3_class(sets$last_discharge, "Date")
  # Bands in discharge order, each starting the day after the one before
  # ends; the newest is open.
  n <- nrow(sets)
  expect_identical(as.numeric(sets$first_discharge[-1]), as.numeric(sets$last_discharge[-n] + 1))
  expect_true(is.na(sets$last_discharge[n]))
  expect_false(anyNA(sets$last_discharge[-n]))
  # The rule set a grouping reports is one of them, and its band holds the
  # discharge date.
  out <- group_table(example_table(), keep = "R40")
  grouped <- out[!is.na(out$grouper_version), ]
  band <- match(grouped$grouper_version, sets$version)
  expect_false(anyNA(band))
  discharge <- as.Date(grouped$R40, "%Y%m%d")
  expect_true(all(discharge >= sets$first_discharge[band]))
  expect_true(all(discharge <= sets$last_discharge[band] | is.na(sets$last_discharge[band])))
  expect_true(all(sets$code_system %in% c("ICD-9-CM", "ICD-10-CM")))
  expect_true(all(sets$diagnosis_fields %in% c(10L, 25L)))
})
