test_that("every output column has its type, also for no records", {
  for (x in list(character(), example_records())) {
    out <- group_records(x)
    expect_s3_class(out, "data.frame")
    expect_named(out, rehabcmg:::OUTPUT_COLUMNS)
    expect_equal(nrow(out), length(x))
    expect_type(out$return_code, "integer")
    expect_type(out$cognitive_score, "integer")
    expect_type(out$age, "integer")
    for (name in c("result", "tier", "cmg", "motor_score", "grouper_version",
                   "library_version", "message")) {
      expect_type(out[[name]], "character")
    }
  }
})

test_that("a record is read up to its end and blank after it, and not past position 1615", {
  record <- example_records()[1]
  expect_equal(nchar(record, "bytes"), 1615L)
  whole <- group_records(record)
  # A record cut at n reads as the record with blanks from n + 1 on.
  for (n in c(0, 10, 11, 100, 1000, 1614)) {
    cut <- substr(record, 1, n)
    blanked <- paste0(cut, strrep(" ", 1615 - n))
    expect_identical(group_records(cut), group_records(blanked), label = paste("cut at", n))
  }
  expect_false(identical(group_records(substr(record, 1, 1000)), whole))
  # Anything after position 1615 is not read, whatever it holds.
  tails <- c("x", strrep("9", 5000), "\u00e9", iconv("\u00e9", "UTF-8", "latin1"))
  for (tail in tails) expect_identical(group_records(paste0(record, tail)), whole)
  long <- paste0(record, strrep("x", 1e7))
  expect_identical(group_records(long), whole)
})

test_that("NA reads as an empty record, and records keep their order", {
  records <- example_records()
  mixed <- c(records[2], NA, records[1], "", records[10])
  out <- group_records(mixed)
  expect_identical(as.list(out[2, ]), as.list(group_records("")))
  expect_equal(out$return_code, c(0L, 1L, 0L, 1L, 7L))
  expect_equal(out$result, c("D0702", NA, "B0102", NA, NA))
  expect_equal(group_records(factor(records)), group_records(records))
})

test_that("strings in any encoding are read by their bytes, as a file of records is", {
  record <- example_records()[1]
  # The item at positions 1-10 is the assessment system; a non-ASCII byte
  # there makes the record no IRF-PAI record in every encoding.
  for (encoding in c("latin1", "UTF-8")) {
    changed <- paste0(iconv("\u00e9", "UTF-8", encoding), substr(record, 2, 1615))
    expect_equal(group_records(changed)$return_code, 1L)
  }
  as_bytes <- record
  Encoding(as_bytes) <- "bytes"
  expect_identical(group_records(as_bytes), group_records(record))
})

test_that("what is not a character vector of records is refused with a clear error", {
  records <- example_records()
  for (f in list(group_records, explain_records, check_records, explain)) {
    expect_error(f(as.list(records)), "character vector, not a list")
    expect_error(f(1615), "character vector, not a double vector")
    expect_error(f(NULL), "character vector, not NULL")
    expect_error(f(data.frame(x = records)), "not an object of class data.frame")
    expect_error(f(list()), "character vector")
  }
  expect_identical(group_records(NA), group_records(""))
})
