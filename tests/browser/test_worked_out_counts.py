"""worked_out_counts.py: what the counts shown give away through the sums of
a page, one step or a chain of steps away, and what they do not."""
import unittest

from worked_out_counts import sums, worked_out

ROW = ("rics-table", "RIC 01")


class WorkedOut(unittest.TestCase):
    def test_lone_unknowns_are_worked_out_and_pairs_are_not(self):
        row_sum = [((*ROW, 4), [(*ROW, t) for t in range(4)])]
        shown_row = {(*ROW, 0): 40, (*ROW, 1): 0, (*ROW, 3): 12, (*ROW, 4): 57}
        cases = [
            ("a part from the total and the other parts", shown_row, row_sum, {(*ROW, 2): 5}),
            ("the total from its parts", {(*ROW, t): n for t, n in enumerate((40, 0, 5, 12))}, row_sum, {(*ROW, 4): 57}),
            ("two parts hidden", {k: v for k, v in shown_row.items() if k != (*ROW, 0)}, row_sum, {}),
            ("a count shown twice under two names", {("card", "grouped"): 30},
             [(("card", "grouped"), [("return-codes-table", "0", 0)])], {("return-codes-table", "0", 0): 30}),
        ]
        for name, known, identities, expected in cases:
            with self.subTest(name):
                self.assertEqual(worked_out(known, identities), expected)

    def test_a_chain_through_the_page_gives_the_few_not_grouped_away(self):
        # 30 stays of 0101, tier A; 4 not grouped (return codes 7 and 9, 2
        # each). Read 34 and return code 0 shown, every other count hidden
        # but the zeros: grouped follows from return code 0, then not grouped
        # from read less grouped.
        tables = {"return-codes-table": {"0": [30], "7": [None], "9": [None]},
                  "rule-sets-table": {"4.00": [None, None]},
                  "rics-table": {"RIC 01": [None, 0, 0, 0, None]}, "cmgs-table": {"0101": [None, 0, 0, 0, None]}}
        zeros = {("card", f"tier-{t}"): 0 for t in "BCD"}
        zeros.update({(table, label, t): 0 for table, label in (("rics-table", "RIC 01"), ("cmgs-table", "0101"))
                      for t in (1, 2, 3)})
        found = worked_out({("card", "read"): 34, ("return-codes-table", "0", 0): 30, **zeros}, sums(tables))
        self.assertEqual(found[("card", "grouped")], 30)
        self.assertEqual(found[("card", "not-grouped")], 4)
        self.assertNotIn(("return-codes-table", "7", 0), found)
        # With return code 0 hidden too, no count under 11 follows.
        found = worked_out({("card", "read"): 34, **zeros}, sums(tables))
        self.assertEqual({cell: n for cell, n in found.items() if 1 <= n < 11}, {})
        self.assertNotIn(("card", "not-grouped"), found)

if __name__ == "__main__":
    unittest.main()
