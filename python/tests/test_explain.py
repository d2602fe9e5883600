"""explain(): the rules behind a grouping, as the command's --explain shows them."""

import unittest

import rehabcmg
from _support import example_records


class Explain(unittest.TestCase):
    def test_example_records(self):
        records = example_records()
        cases = [
            # line of examples/assessments.txt, then what `rehabcmg group --explain` shows
            (0, ("4.00", "01", "section GG", 2, "single code", 1, ("J38.01^^",))),
            (1, ("4.00", "07", "section GG", 34, "pair", 42, ("K25.0^^^", "K56.600^"))),
            (2, ("3.10", "01", "weighted", 2, "single code", 125, ("A41.9^^^",))),
        ]
        for line, expected in cases:
            with self.subTest(line=line + 1):
                e = rehabcmg.explain(records[line])
                self.assertEqual(e.grouping, rehabcmg.group(records[line]))
                self.assertEqual((e.rule_set, e.ric, e.cmg_table, e.cmg_row, e.tier_rule, e.tier_row,
                                  e.tier_codes), expected)

    def test_records_not_grouped_explain_nothing(self):
        records = example_records()
        for line in (7, 8, 9):  # return codes 1, 9 and 7
            with self.subTest(line=line + 1):
                e = rehabcmg.explain(records[line])
                self.assertFalse(e.grouping.ok)
                self.assertEqual(e.grouping, rehabcmg.group(records[line]))
                self.assertEqual((e.rule_set, e.ric, e.cmg_table, e.cmg_row, e.tier_rule, e.tier_row,
                                  e.tier_codes), (None,) * 6 + ((),))

    def test_takes_what_group_takes(self):
        record = example_records()[0]
        self.assertEqual(rehabcmg.explain(record.encode("latin-1")), rehabcmg.explain(record))
        with self.assertRaises(TypeError):
            rehabcmg.explain(42)


if __name__ == "__main__":
    unittest.main()
