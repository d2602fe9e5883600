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
