test_that("documents that cannot be used get 99 with the parser's description, nothing printed", {
  document <- paste(readLines(extdata("assessment.xml")), collapse = "\n")
  documents <- c(document, "<ASSESSMENT>", "<OTHER/>", "", NA, "not xml at all",
                 strrep("<a>", 2e6))
  out <- group_xml(documents)
  expect_identical(out$return_code, c(0L, rep(99L, 6)))
  expect_true(all(startsWith(out$message[-1], unusable_xml)))
  expect_true(all(nchar(out$message[-1]) > nchar(unusable_xml)))
  expect_identical(out[5, "message"], out[4, "message"])  # NA is the empty document
  expect_true(all(is.na(unlist(out[-1, c("result", "motor_score", "age", "library_version")]))))
  files <- c(extdata("assessment.xml"), file.path(tempdir(), "no-such-file.xml"), NA)
  out_files <- group_xml_files(files)
  expect_identical(out_files$return_code, c(0L, 99L, 99L))
  expect_match(out_files$message[2], "no-such-file.xml", fixed = TRUE)
})

test_that("the library prints nothing on R's standard output", {
  # The library writes to the process's standard output, which R's
  # capture.output does not see: a child R process is watched instead.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(rehabcmg)",
    "out <- group_xml(c('<a>', '', NA))",
    "out <- group_xml_files(c(tempfile(), NA))",
    "cat('done\\n')"
  ), script)
  printed <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                     env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(printed, "done")
})

test_that("documents in any encoding and paths with ~ are read", {
  document <- paste(readLines(extdata("assessment.xml"), encoding = "UTF-8"), collapse = "\n")
  commented <- sub("<ASSESSMENT>", "<!-- \u00e9t\u00e9 --><ASSESSMENT>", document, fixed = TRUE)
  expected <- group_xml(document)
  expect_identical(group_xml(commented), expected)
  expect_identical(group_xml(iconv(commented, "UTF-8", "latin1")), expected)
  expect_identical(group_xml(factor(document)), expected)

  home <- tempfile("home")
  dir.create(home)
  on.exit(unlink(home, recursive = TRUE))
  file.copy(extdata("assessment.xml"), file.path(home, "a.xml"))
  withr_home <- Sys.getenv("HOME")
  Sys.setenv(HOME = home)
  on.exit(Sys.setenv(HOME = withr_home), add = TRUE)
  expect_identical(group_xml_files("~/a.xml"), expected)
})

test_that("what is not a character vector of documents or paths is refused", {
  expect_error(group_xml(list("<a/>")), "group_xml\\(\\) takes XML documents as a character vector")
  expect_error(explain_xml(list("<a/>")), "explain_xml\\(\\) takes XML documents as a character vector")
  expect_error(check_xml(1), "check_xml\\(\\) takes XML documents as a character vector, not a double")
  expect_error(group_xml(1), "not a double vector")
  expect_error(group_xml_files(list("a.xml")), "group_xml_files\\(\\) takes file paths as a character vector")
  expect_error(group_xml_files(NULL), "not NULL")
  expect_equal(nrow(group_xml(character())), 0L)
  expect_equal(nrow(group_xml_files(character())), 0L)
})
