test_that("explain gives the grouping of group_records and the rules behind it", {
  records <- example_records()
  out <- explain(records)
  expect_named(out, c(rehabcmg:::OUTPUT_COLUMNS, "rule_set", "ric", "cmg_table", "cmg_row",
                      "tier_rule", "tier_row", "tier_codes"))
  expect_identical(grouping_columns(out), group_records(records))
  grouped <- out$return_code == 0
  # Rows not grouped explain nothing.
  expect_true(all(is.na(unlist(out[!grouped, c("rule_set", "ric", "cmg_table", "cmg_row",
                                               "tier_rule", "tier_row", "tier_codes")]))))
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
  expect_identical(as.list(explain(c(NA, ""))[1, ]), as.list(explain("")))
})
