# The check functions: they group as the grouping functions do and add each
# input's warnings, the library's texts joined by "; " ("" for none).

# The first example assessment with its first diagnosis code typed as a
# person might, as a record, a table row and a document.
mistyped <- function() {
  record <- example_records()[1]
  items <- rehabcmg_items()
  r24a <- items[items$name == "R24A", ]
  substr(record, r24a$position, r24a$position + r24a$length - 1L) <- "j38.01  "
  table <- example_table()[1, ]
  table$R24A <- "j38.01"
  document <- sub("J38.01^^", "j38.01", paste(readLines(extdata("assessment.xml")), collapse = "\n"),
                  fixed = TRUE)
  list(record = record, table = table, document = document)
}

test_that("a check groups as the grouping does and names what is probably misread", {
  input <- mistyped()
  checked <- list(records = check_records(input$record), table = unrowname(check_table(input$table)),
                  xml = check_xml(input$document))
  grouped <- list(records = group_records(input$record), table = unrowname(group_table(input$table)),
                  xml = group_xml(input$document))
  for (door in names(checked)) {
    out <- checked[[door]]
    expect_named(out, c(rehabcmg:::OUTPUT_COLUMNS, "warnings"))
    expect_identical(grouping_columns(out), grouped[[door]], label = door)
    # The code matches no tier row as typed: tier A, and a warning about it.
    expect_identical(out$result, "A0102", label = door)
    expect_match(out$warnings, '^R24A "j38.01" .*"J38.01\\^\\^"', label = door)
  }
  expect_identical(checked$table$warnings, checked$records$warnings)
  expect_identical(checked$xml$warnings, checked$records$warnings)
  # A clean assessment has none.
  expect_identical(check_records(example_records()[1])$warnings, "")
})

test_that("normalize_codes groups every code in the form its rule set compares", {
  input <- mistyped()
  clean <- group_records(example_records()[1])
  normalized <- list(records = check_records(input$record, normalize_codes = TRUE),
                     table = unrowname(check_table(input$table, normalize_codes = TRUE)),
                     xml = check_xml(input$document, normalize_codes = TRUE))
  for (door in names(normalized)) {
    out <- normalized[[door]]
    expect_identical(grouping_columns(out), clean, label = door)
    expect_match(out$warnings, '^R24A "j38.01" was grouped as "J38.01\\^\\^"', label = door)
  }
  for (f in list(check_records, check_xml)) {
    expect_error(f(input$record, normalize_codes = "yes"), "normalize_codes must be TRUE or FALSE")
    expect_error(f(input$record, normalize_codes = c(TRUE, FALSE)), "normalize_codes must be TRUE or FALSE")
  }
})

test_that("an input that cannot be used has no warnings; a document may have many", {
  table <- example_table()[1:2, ]
  table$R21A[2] <- "04.22111"
  table$R24A[2] <- "j38.01"
  out <- check_table(table)
  expect_identical(out$return_code, c(0L, 99L))
  expect_identical(out$warnings, c("", ""))
  expect_identical(out$message, group_table(table)$message)
  xml <- check_xml(c("<ASSESSMENT>", NA))
  expect_identical(xml$return_code, c(99L, 99L))
  expect_identical(xml$warnings, c("", ""))
  expect_identical(xml$message, group_xml(c("<ASSESSMENT>", NA))$message)
  # More warnings than one call has room for (96): all of them.
  document <- paste(readLines(extdata("assessment.xml")), collapse = "\n")
  misnamed <- sub("<ASSESSMENT>", paste0("<ASSESSMENT>", strrep("<r40>20191115</r40>", 150)), document,
                  fixed = TRUE)
  warnings <- strsplit(check_xml(misnamed)$warnings, "; ", fixed = TRUE)[[1]]
  expect_length(warnings, 150L)
  expect_true(all(grepl('^element "r40" ', warnings)))
})
