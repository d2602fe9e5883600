# The example assessments grouped through every door give the groups the
# repository expects (examples/expected_output.txt) and the same outputs
# whichever door they come through.

test_that("the example records group as examples/expected_output.txt says", {
  out <- group_records(example_records())
  expected <- expected_output()
  expect_equal(out$return_code, as.integer(expected$code))
  expect_equal(out$result, expected$result)
  expect_equal(out$motor_score, expected$motor)
  expect_equal(out$cognitive_score, as.integer(expected$cognitive))
  expect_equal(out$age, as.integer(expected$age))
  expect_equal(out$grouper_version, expected$version)
  expect_equal(out$library_version, expected$library)
  expect_equal(out$tier, substr(expected$result, 1, 1))
  expect_equal(out$cmg, substr(expected$result, 2, 5))
  expect_equal(out$message[out$return_code != 0],
               return_code_text(out$return_code[out$return_code != 0]))
  expect_true(all(out$message[out$return_code == 0] == ""))
})

test_that("the example table groups as the example records, as read.csv reads it either way", {
  records <- group_records(example_records())
  expect_identical(grouping_columns(group_table(example_table())), records)
  # read.csv's own types: integers for dates and scores, logical for empty
  # columns; R21A kept as text.
  typed <- read.csv(extdata("assessments.csv"), colClasses = c(R21A = "character"))
  expect_true(is.integer(typed$GG0130A1) && is.logical(typed$R24D))
  expect_identical(grouping_columns(group_table(typed)), records)
  factors <- read.csv(extdata("assessments.csv"), colClasses = "factor")
  expect_identical(grouping_columns(group_table(factors)), records)
  # group_items is the former name of group_table.
  expect_identical(group_items(typed, keep = "stay_id"), group_table(typed, keep = "stay_id"))
})

test_that("the example assessments explain and check alike as records, table and document", {
  records <- example_records()
  table <- example_table()
  explained <- explain_records(records)
  expect_identical(explain(records), explained)
  expect_identical(unrowname(explain_table(table)), explained)
  checked <- check_records(records)
  expect_identical(unrowname(check_table(table)), checked)
  expect_true(any(checked$warnings != ""))
  document <- paste(readLines(extdata("assessment.xml")), collapse = "\n")
  expect_identical(explain_xml(document), explained[1, ])
  expect_identical(check_xml(document), checked[1, ])
})

test_that("the example documents group as the records they hold", {
  records <- group_records(example_records())
  from_file <- group_xml_files(extdata("assessment.xml"))
  expect_identical(from_file, records[1, ])
  document <- paste(readLines(extdata("assessment.xml")), collapse = "\n")
  expect_identical(group_xml(document), records[1, ])
})

# With REHABCMG_COMMAND naming the rehabcmg command (scripts/r_check.sh sets
# it), the package is checked against the command on the same files.
command_rows <- function(...) {
  command <- Sys.getenv("REHABCMG_COMMAND")
  out <- system2(command, c("group", "-q", ...), stdout = TRUE)
  read.csv(text = out, colClasses = "character")
}

blank_na <- function(frame) {
  frame[] <- lapply(frame, function(x) {
    x <- as.character(x)
    x[is.na(x)] <- ""
    x
  })
  rownames(frame) <- NULL
  frame
}

test_that("group_table and explain_records give what the command gives for the example table", {
  skip_if(Sys.getenv("REHABCMG_COMMAND") == "", "REHABCMG_COMMAND is not set")
  command <- command_rows("--explain", "--keep", "stay_id", extdata("assessments.csv"))
  table <- example_table()
  ours <- cbind(group_table(table, keep = "stay_id"),
                explain_records(example_records())[rehabcmg:::EXPLAIN_COLUMNS])
  # The command shows every explanation column but the rule set and the RIC.
  shared <- intersect(names(ours), names(command))
  expect_setequal(setdiff(names(ours), shared), c("rule_set", "ric"))
  expect_identical(blank_na(ours[shared]), blank_na(command[shared]))
})

test_that("group_table passes every value as the command reads it from CSV", {
  skip_if(Sys.getenv("REHABCMG_COMMAND") == "", "REHABCMG_COMMAND is not set")
  # The example rows with values changed: blanks around values, empty and
  # missing cells, values too long for their item, codes without their
  # leading zero, other dates.
  table <- example_table()
  changed <- table[rep(seq_len(nrow(table)), 3), ]
  changed$stay_id <- sprintf("row-%02d", seq_len(nrow(changed)))
  n <- nrow(changed)
  changed$R21A[11:13] <- c(" 01.1 ", "1.1", "04.22111")
  changed$R24A[14:16] <- c("", "J38.01^^^", "  K25.0^^^")
  changed$GG0130A1[17:19] <- c("4", "", "123")
  changed$R40[20:22] <- c("20191131", "2019111", "")
  changed$TRANS_TYPE_CD[23:25] <- c("3", "", "12")
  changed$ASMT_SYS_CD[26:28] <- c("irf-pai", "IRF-PAI   ", "IRF-PAI-IRF")
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(path))
  write.csv(changed, path, row.names = FALSE, na = "")
  command <- command_rows("--keep", "stay_id", path)
  ours <- group_table(changed, keep = "stay_id")
  expect_equal(nrow(command), n)
  same <- setdiff(names(ours), "message")
  expect_identical(blank_na(ours[same]), blank_na(command[same]))
  # Messages: the same words, and for rows that cannot be used the same
  # detail after the words each door puts first.
  detail <- function(message) sub("^[^;]*; ", "", message)
  unusable <- ours$return_code == 99
  expect_true(any(unusable))
  expect_identical(ours$message[!unusable], command$message[!unusable])
  expect_identical(detail(ours$message[unusable]), detail(command$message[unusable]))
})
