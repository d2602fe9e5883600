test_that("explain_records gives the grouping of group_records and the rules behind it", {
  records <- example_records()
  out <- explain_records(records)
  expect_named(out, c(rehabcmg:::OUTPUT_COLUMNS, "rule_set", "ric", "cmg_table", "cmg_row",
                      "tier_rule", "tier_row", "tier_codes"))
  expect_identical(grouping_columns(out), group_records(records))
  # explain is the former name of explain_records.
  expect_identical(explain(records), out)
  grouped <- out$return_code == 0
  # Rows not grouped explain nothing.
  expect_true(all(is.na(unlist(out[!grouped, rehabcmg:::EXPLAIN_COLUMNS]))))
  # The rule set is the version of the discharge date's band, the CMG table
  # the one of its rule set, the tier rule the one of the tier letter.
  expect_identical(out$rule_set[grouped], out$grouper_version[grouped])
  expect_true(all(out$cmg_table[grouped] %in% c("weighted", "section GG")))
  expect_identical(out$cmg_table[grouped] == "section GG", out$rule_set[grouped] == "4.00")
  expect_identical(out$tier_rule[grouped] == "none", out$tier[grouped] == "A")
  expect_true(all(is.na(out$tier_row[grouped & out$tier_rule %in% "none"])))
  expect_true(all(out$tier_codes[grouped & out$tier_rule %in% "none"] == ""))
  # A pair shows both codes, joined by a blank as the command shows them.
  pair <- grouped & out$tier_rule %in% "pair"
  expect_true(any(pair))
  expect_true(all(lengths(strsplit(out$tier_codes[pair], " ", fixed = TRUE)) == 2L))
  expect_true(all(out$cmg_row[grouped] > 0L))
  expect_true(all(out$tier_row[grouped & !out$tier_rule %in% "none"] > 0L))
  expect_identical(as.list(explain_records(c(NA, ""))[1, ]), as.list(explain_records("")))
})

test_that("a table row or document that cannot be used explains nothing", {
  table <- example_table()[1:2, ]
  table$R21A[2] <- "04.22111"
  out <- explain_table(table)
  expect_identical(grouping_columns(out), grouping_columns(group_table(table)))
  expect_false(anyNA(unlist(out[1, rehabcmg:::EXPLAIN_COLUMNS])))
  expect_true(all(is.na(unlist(out[2, rehabcmg:::EXPLAIN_COLUMNS]))))
  xml <- explain_xml(c("<ASSESSMENT>", NA))
  expect_identical(grouping_columns(xml), group_xml(c("<ASSESSMENT>", NA)))
  expect_true(all(is.na(unlist(xml[rehabcmg:::EXPLAIN_COLUMNS]))))
})
