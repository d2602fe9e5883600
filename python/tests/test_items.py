"""One assessment as item names and values (group_items, explain_items,
check_items), what the library publishes (items, rule_sets, ITEMS), the
messages of every kind of input, and the names shared with the other hosts."""

import datetime
import decimal
import unittest
import warnings

import rehabcmg
from rehabcmg._contract import InputKind
from rehabcmg._results import unusable_text
from _support import EXAMPLES, FIELDS, example_records, record_as_xml, run_child

ITEMS_WORDS = unusable_text(InputKind.ITEMS)


def values_of(record: str) -> dict:
    """The items of a record as text, as a table holds them (R21A's code
    without the two positions before it), blanks left out."""
    out = {}
    for name, position, length in FIELDS:
        if name == "R21A":
            position, length = 722, 7
        value = record[position - 1:position - 1 + length].strip(" ")
        if value:
            out[name] = value
    return out


class Catalog(unittest.TestCase):
    def test_items_are_the_librarys(self):
        items = rehabcmg.items()
        self.assertEqual(len(items), 66)
        self.assertEqual(rehabcmg.ITEMS, tuple(item.name for item in items))
        # The record layout these tests build records by agrees with it.
        self.assertEqual([(i.name, i.position) for i in items],
                         [(name, position) for name, position, _ in FIELDS])
        r21a = items[rehabcmg.ITEMS.index("R21A")]
        self.assertEqual((r21a.label, r21a.kind_name, r21a.kind, r21a.position, r21a.length,
                          r21a.value_position, r21a.value_length),
                         ("impairment group", "impairment group", 3, 720, 8, 722, 7))
        self.assertEqual({i.kind_name for i in items},
                         {"identity", "date", "impairment group", "diagnosis code", "score"})

    def test_rule_sets_are_the_librarys(self):
        sets = rehabcmg.rule_sets()
        self.assertEqual([s.version for s in sets][-1], "4.00")
        self.assertIsNone(sets[-1].last_discharge)
        self.assertEqual(sets[-1].scoring, "section GG")
        for earlier, later in zip(sets, sets[1:]):
            self.assertLess(earlier.last_discharge, later.first_discharge)
        # Each rule set's first discharge date groups to its version.
        record = example_records()[0]
        for rule_set in sets:
            with self.subTest(rule_set.version):
                dated = record[:995] + str(rule_set.first_discharge) + record[1003:]
                self.assertEqual(rehabcmg.group(dated).grouper_version, rule_set.version)

    def test_nothing_typed_by_hand(self):
        # The package holds no list of item names or rule-set dates of its own.
        import pathlib
        folder = pathlib.Path(rehabcmg.__file__).parent
        code = "".join(path.read_text() for path in folder.glob("*.py"))
        for name in ("GG0170M1", "R39RA", "R24Y", "20191001", "20151001"):
            self.assertNotIn(f'"{name}"', code)

    def test_import_loads_nothing(self):
        child = run_child(
            "import rehabcmg, rehabcmg._library as l\n"
            "assert l._loaded is None\n"
            "names = rehabcmg.ITEMS\n"
            "assert l._loaded is not None\n"
            "print(len(names), names[4])\n")
        self.assertEqual((child.returncode, child.stdout.split()), (0, ["66", "R21A"]),
                         child.stderr)


class GroupItems(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records = example_records()

    def test_examples_group_as_their_records(self):
        for line, record in enumerate(self.records):
            with self.subTest(line=line + 1):
                g = rehabcmg.group_items(values_of(record))
                self.assertEqual(g, rehabcmg.group(record))
                self.assertEqual(g.message, rehabcmg.group(record).message)
                self.assertEqual(rehabcmg.explain_items(values_of(record)),
                                 rehabcmg.explain(record))
                self.assertEqual(rehabcmg.check_items(values_of(record)), rehabcmg.check(record))

    def test_values_of_every_kind(self):
        base = values_of(self.records[0])
        cases = [
            ({"GG0130A1": 3}, "69"), ({"GG0130A1": 3.0}, "69"),
            ({"GG0130A1": decimal.Decimal("3.000")}, "69"), ({"GG0130A1": None}, "67"),
            ({"GG0130A1": float("nan")}, "67"), ({"R40": 20191115}, "70"),
            ({"R40": datetime.date(2019, 11, 15)}, "70"),
            ({"R40": datetime.datetime(2019, 11, 15)}, "70"),
            ({"R40": datetime.datetime(2019, 11, 15, tzinfo=datetime.timezone.utc)}, "70"),
            ({"R40": b"20191115"}, "70"),
        ]
        for change, motor in cases:
            with self.subTest(change=change):
                g = rehabcmg.group_items(dict(base, **change))
                self.assertEqual((g.return_code, g.result, g.motor_score), (0, "B0102", motor))
        # A datetime at midnight elsewhere is another instant in UTC.
        eastern = datetime.timezone(datetime.timedelta(hours=-5))
        g = rehabcmg.group_items(dict(base, R40=datetime.datetime(2019, 11, 15, tzinfo=eastern)))
        self.assertEqual(g.message, f"{ITEMS_WORDS}; R40 value 2019-11-15T05:00:00Z is a date "
                         "and time, not a date: give the column as dates")

    def test_unusable_assessments(self):
        base = values_of(self.records[0])
        cases = [
            ({"R21A": 1.1}, "R21A value 1.1 is a number; impairment group codes lose their form "
             "as numbers (01.1 reads as 1.1): read the column as text"),
            ({"H0350": True}, "H0350 value TRUE is a logical value; read the column as text or "
             "numbers"),
            ({"R21A": "04.22111"}, 'R21A value "04.22111" is 8 bytes long; the grouper reads 7 '
             "for this item"),
            ({"GG0130A1": decimal.Decimal("4.5")}, "GG0130A1 value 4.5 is a number that is not "
             "whole; the item takes a whole number or a text"),
        ]
        for change, detail in cases:
            with self.subTest(change=change):
                g = rehabcmg.group_items(dict(base, **change))
                self.assertEqual((g.return_code, g.detail, g.message),
                                 (99, detail, f"{ITEMS_WORDS}; {detail}"))
                self.assertEqual((g.result, g.age, g.motor_score), (None, None, None))
                self.assertEqual(g.input_kind, InputKind.ITEMS)
                checked = rehabcmg.check_items(dict(base, **change))
                self.assertEqual((list(checked), checked.grouping), ([], g))

    def test_names(self):
        base = values_of(self.records[0])
        with self.assertWarns(rehabcmg.ColumnNameWarning) as caught:
            g = rehabcmg.group_items(dict(base, r40=base.pop("R40")))
        self.assertEqual(str(caught.warning), 'column "r40" is not the item R40 (names must '
                         "match exactly, case and blanks included); it is ignored")
        self.assertEqual(caught.filename, __file__)
        self.assertEqual(g.return_code, 3)
        with self.assertRaisesRegex(ValueError, "^no column names an IRF-PAI item"):
            rehabcmg.group_items({"stay_id": "a"})
        with self.assertRaisesRegex(ValueError, "^no column names an IRF-PAI item"):
            rehabcmg.group_items({})
        with self.assertRaisesRegex(TypeError, "mapping"):
            rehabcmg.group_items([("R40", "20191115")])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            # Names of no item, and keys that are no text, are ignored.
            assessment = dict(base, note="x", R40="20191115")
            assessment[7] = "y"
            self.assertEqual(rehabcmg.group_items(assessment).result, "B0102")

    def test_a_pandas_row(self):
        try:
            import pandas as pd
        except ImportError:
            self.skipTest("pandas is not installed")
        df = pd.read_csv(EXAMPLES / "assessments.csv", dtype={"R21A": str})
        for i, record in enumerate(self.records):
            with self.subTest(row=i):
                row = df.iloc[i]
                self.assertEqual(rehabcmg.group_items(row), rehabcmg.group(record))
                self.assertEqual(rehabcmg.group_items(row.to_dict()), rehabcmg.group(record))

    def test_works_without_numpy(self):
        child = run_child(
            "import sys\n"
            "sys.modules['numpy'] = None\n"
            "sys.modules['pandas'] = None\n"
            "import datetime, rehabcmg\n"
            "from test_items import values_of\n"
            "from _support import example_records\n"
            "base = values_of(example_records()[0])\n"
            "g = rehabcmg.group_items(dict(base, R40=datetime.date(2019, 11, 15), GG0130A1=3))\n"
            "print(g.result, g.motor_score)\n")
        self.assertEqual((child.returncode, child.stdout.split()), (0, ["B0102", "69"]),
                         child.stderr)


class Messages(unittest.TestCase):
    def test_every_kind_in_the_librarys_words(self):
        records = example_records()
        self.assertEqual(rehabcmg.group(records[0]).message, "")
        self.assertEqual(rehabcmg.group(records[8]).message,
                         "impairment group not in the RIC table")
        bad = rehabcmg.group_xml("<ASSESSMENT>")
        self.assertEqual(bad.message, f"{unusable_text(InputKind.XML)}; {bad.detail}")
        self.assertEqual(rehabcmg.check_xml("<ASSESSMENT>").grouping.message, bad.message)
        self.assertEqual(rehabcmg.explain_xml("<ASSESSMENT>").grouping.message, bad.message)
        self.assertEqual(unusable_text(InputKind.TABLE_ROW), "table row could not be used")

    def test_a_grouped_record_with_no_cmg_row_says_so(self):
        # Section GG scores of 99 sum to a motor score no CMG row holds:
        # grouped, CMG "0000", and the library's note in the message.
        record = example_records()[0]
        for name, position, _ in FIELDS:
            if name.startswith("GG"):
                record = record[:position - 1] + "99" + record[position + 1:]
        g = rehabcmg.group(record)
        self.assertEqual((g.return_code, g.cmg), (0, "0000"))
        self.assertEqual(g.message, "grouped, but no CMG row matches the scores and age")
        items = rehabcmg.group_items(values_of(record))
        self.assertEqual((items, items.message), (g, g.message))


class SharedNames(unittest.TestCase):
    def test_group_records_and_its_older_name(self):
        records = example_records()
        self.assertIs(rehabcmg.group_many, rehabcmg.group_records)
        self.assertEqual(rehabcmg.group_records(records, threads=2),
                         [rehabcmg.group(r) for r in records])

    def test_table_functions(self):
        try:
            import pandas as pd
        except ImportError:
            self.skipTest("pandas is not installed")
        df = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        self.assertIs(rehabcmg.group_table, rehabcmg.group_frame)
        pd.testing.assert_frame_equal(rehabcmg.explain_table(df, keep="stay_id"),
                                      rehabcmg.group_frame(df, keep="stay_id", explain=True))
        pd.testing.assert_frame_equal(rehabcmg.check_table(df, normalize_codes=True),
                                      rehabcmg.group_frame(df, normalize_codes=True))
        with self.assertWarns(rehabcmg.ColumnNameWarning) as caught:
            rehabcmg.check_table(df.rename(columns={"R40": "r40"}))
        self.assertEqual(caught.filename, __file__)

    def test_explain_xml(self):
        record = example_records()[1]
        self.assertEqual(rehabcmg.explain_xml(record_as_xml(record)), rehabcmg.explain(record))
        bad = rehabcmg.explain_xml("<ASSESSMENT>")
        self.assertEqual((bad.grouping.return_code, bad.rule_set, bad.tier_codes), (99, None, ()))


if __name__ == "__main__":
    unittest.main()
