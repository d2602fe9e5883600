"""group_frame() and group_records_frame(): pandas DataFrames through the
library's table and record functions."""

import ctypes
import random
import re
import tracemalloc
import unittest

import rehabcmg
from rehabcmg import RECORD_LENGTH
from _support import FIELDS, REPOSITORY, EXAMPLES, example_records, run_child, varied_records

try:
    import numpy as np
    import pandas as pd
except ImportError:  # the package itself needs neither
    pd = None

# Where a table value is placed in a record: the item's field, except R21A,
# whose code is read from the seven positions two after the field's start.
SLOTS = {name: (position, length) for name, position, length in FIELDS}
SLOTS["R21A"] = (722, 7)
SCORED = [name for name, (_, length) in SLOTS.items() if length == 2]

OUTPUTS = ["return_code", "result", "tier", "cmg", "motor_score", "motor_score_value",
           "cognitive_score", "age", "grouper_version", "library_version", "message"]
UNUSABLE = "table row could not be used"


def record_of(values: dict) -> str:
    """The fixed-width record holding an assessment's values, each placed
    left-aligned where the grouper reads its item."""
    record = [" "] * RECORD_LENGTH
    for name, value in values.items():
        position, _ = SLOTS[name]
        record[position - 1:position - 1 + len(value)] = value
    return "".join(record)


def values_of(record: str) -> dict:
    """The items' values in a record (the blanks around them dropped); the
    record ends at a NUL."""
    record = record.split("\0", 1)[0]
    return {name: record[position - 1:position - 1 + length].strip(" ")
            for name, (position, length) in SLOTS.items()}


def expected_rows(records) -> list:
    """What group() gives for each record, shown as group_frame shows it."""
    rows = []
    for g in map(rehabcmg.group, records):
        grouped = g.return_code == 0
        rows.append((g.return_code, g.result.strip() if grouped else None,
                     g.motor_score.strip(), g.cognitive_score, g.age,
                     g.grouper_version.strip() or None, g.message if not grouped else ""))
    return rows


def shown_rows(frame) -> list:
    def text(value):
        return None if pd.isna(value) else value
    return [(int(r.return_code), text(r.result), text(r.motor_score), r.cognitive_score, r.age,
             text(r.grouper_version), r.message) for r in frame.itertuples()]


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter "
                 "(the frame functions need them; the rest of the package does not)")
class GroupFrame(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records = example_records()

    def test_items_are_the_library_items(self):
        # rehabcmg.ITEMS is read from the library (rehabcmg_items), which
        # builds its list from the layout the grouper reads.
        self.assertEqual(rehabcmg.ITEMS, tuple(item.name for item in rehabcmg.items()))
        layout = (REPOSITORY / "src" / "grouper" / "record_layout.h").read_text()
        self.assertEqual(list(rehabcmg.ITEMS),
                         re.findall(r'\{"(\w+)",\s+\d+,\s+\d+\}', layout))
        header = (EXAMPLES / "assessments.csv").read_text().splitlines()[0].split(",")
        self.assertEqual(sorted(rehabcmg.ITEMS), sorted(header[1:]))
        # Where a table value is placed: what these tests build records by.
        self.assertEqual({i.name: (i.value_position, i.value_length) for i in rehabcmg.items()},
                         SLOTS)

    def test_column_structure_matches_the_header(self):
        from rehabcmg._library import ColumnStruct
        header = (REPOSITORY / "include" / "rehabcmg" / "rehabcmg.h").read_text()
        body = re.search(r"typedef struct rehabcmg_column \{(.*?)\}", header, re.S).group(1)
        declared = re.findall(r"(\w+);", body)
        self.assertEqual(declared, [name for name, _ in ColumnStruct._fields_])
        self.assertEqual(ctypes.sizeof(ColumnStruct), 4 * ctypes.sizeof(ctypes.c_void_p)
                         + 2 * ctypes.sizeof(ctypes.c_size_t))

    def test_example_table_groups_as_its_records(self):
        expected = expected_rows(self.records)
        path = EXAMPLES / "assessments.csv"
        cases = [
            ("text", pd.read_csv(path, dtype=str)),
            ("text, no missing values", pd.read_csv(path, dtype=str, keep_default_na=False)),
            # pandas' own types: dates as int64, scores as float64 with NaN holes;
            # R21A read as text (its codes are no numbers, see below).
            ("numbers", pd.read_csv(path, dtype={"R21A": str})),
        ]
        for label, frame in cases:
            with self.subTest(label):
                out = rehabcmg.group_frame(frame, keep="stay_id", threads=2)
                self.assertEqual(shown_rows(out), expected)
                self.assertEqual(list(out.columns), ["stay_id"] + OUTPUTS)
                self.assertEqual(list(out["stay_id"]), list(frame["stay_id"]))
        self.assertIn(7, [row[0] for row in expected])

    def test_impairment_group_as_number_is_refused(self):
        out = rehabcmg.group_frame(pd.read_csv(EXAMPLES / "assessments.csv"))
        self.assertTrue((out["return_code"] == 99).all())
        self.assertEqual(out["message"][0], f"{UNUSABLE}; R21A value 1.1 is a number; "
                         "impairment group codes lose their form as numbers (01.1 reads as "
                         "1.1): read the column as text")

    def test_dtypes(self):
        out = rehabcmg.group_frame(pd.read_csv(EXAMPLES / "assessments.csv", dtype=str))
        self.assertEqual(
            {name: str(dtype) for name, dtype in out.dtypes.items()},
            {"return_code": "int32", "result": "category", "tier": "category",
             "cmg": "category", "motor_score": "category", "motor_score_value": "float64",
             "cognitive_score": "Int32", "age": "Int32", "grouper_version": "category",
             "library_version": "category", "message": "category"})
        # Not grouped: no result, tier or CMG, the motor score as written, no value.
        row = out.iloc[8]
        self.assertEqual((row.return_code, row.motor_score, row.age), (9, "0.0", 69))
        self.assertTrue(all(pd.isna(row[c]) for c in ("result", "tier", "cmg",
                                                       "motor_score_value")))
        self.assertEqual(out["motor_score_value"].tolist()[:3], [70.0, 55.0, 48.0])

    def test_scores_as_numbers_group_as_their_two_digit_text(self):
        weighted = values_of(self.records[2])   # discharged before 2019-10-01
        section_gg = values_of(self.records[0])  # Section GG scores
        for label, values, items in (("weighted", weighted, SCORED[:17]),
                                     ("Section GG", section_gg, SCORED[17:])):
            filled = {k: v for k, v in values.items() if v}
            self.assertTrue(all(filled.get(item, "").startswith("0") for item in items))
            variants = {
                "text": {k: v for k, v in filled.items()},
                "one digit": {k: (v[1:] if k in items else v) for k, v in filled.items()},
                "int": {k: (int(v) if k in items else v) for k, v in filled.items()},
                "float": {k: (float(v) if k in items else v) for k, v in filled.items()},
            }
            frame = pd.DataFrame(list(variants.values()))
            out = rehabcmg.group_frame(frame)
            with self.subTest(label):
                self.assertEqual(out["return_code"].tolist(), [0] * 4)
                self.assertEqual(len(set(shown_rows(out))), 1, out)
                self.assertEqual(shown_rows(out)[0], expected_rows([record_of(filled)])[0])

    def test_random_assessments_group_as_the_records_of_their_values(self):
        rng = random.Random(7)
        assessments = [values_of(r if isinstance(r, str) else r.decode("ascii"))
                       for r in varied_records(600, seed=5)]
        records = [record_of(values) for values in assessments]
        holes = [None, np.nan, pd.NA, ""]
        columns = {}
        for item in rehabcmg.ITEMS:
            values = [a[item] for a in assessments]
            digits = all(v == "" or (v.isdigit() and v.isascii()) for v in values)
            shape = rng.choice(["text", "padded", "mixed", "numbers"] if digits else
                               ["text", "padded"])
            if shape == "numbers":
                # An int column when full, else floats with NaN holes; the records
                # then hold the digits without leading zeros.
                numbers = [int(v) if v else None for v in values]
                column = pd.Series(numbers, dtype="float64" if None in numbers else "int64")
                for a, n in zip(assessments, numbers):
                    a[item] = "" if n is None else str(n)
            elif shape == "mixed":
                column = []
                for a, v in zip(assessments, values):
                    kind = rng.random()
                    if v == "":
                        column.append(rng.choice(holes))
                    elif kind < 0.3:
                        column.append(int(v))
                        a[item] = str(int(v))
                    elif kind < 0.4:
                        column.append(float(v))
                        a[item] = str(int(v))
                    else:
                        column.append(v)
            elif shape == "padded":
                column = [" " * rng.randrange(3) + v + "\t" * rng.randrange(2)
                          if v else rng.choice(holes) for v in values]
            else:
                column = [v if v else rng.choice(holes) for v in values]
            columns[item] = column
        frame = pd.DataFrame(columns)
        self.assertGreater(sum(str(t) != "object" for t in frame.dtypes), 3)
        records = [record_of(a) for a in assessments]
        out = rehabcmg.group_frame(frame, chunk_size=97)
        self.assertEqual(shown_rows(out), expected_rows(records))
        self.assertGreater((out["return_code"] == 0).sum(), 100)
        pd.testing.assert_frame_equal(rehabcmg.group_records_frame(records, chunk_size=50), out)

    def test_index_and_kept_columns(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        frame["ward"] = [f"W{i % 3}" for i in range(len(frame))]
        plain = rehabcmg.group_frame(frame)
        order = list(range(len(frame)))
        random.Random(3).shuffle(order)
        shuffled = frame.iloc[order].copy()
        shuffled.index = ["a", "b", "a", "c", "b", "a", "d", "e", "e", "a"]
        out = rehabcmg.group_frame(shuffled, keep=["ward", "stay_id"], threads=2, chunk_size=3)
        self.assertEqual(list(out.index), list(shuffled.index))
        self.assertEqual(list(out.columns), ["ward", "stay_id"] + OUTPUTS)
        self.assertEqual(out["stay_id"].tolist(), shuffled["stay_id"].tolist())
        expected = plain.iloc[order]
        self.assertEqual(shown_rows(out), shown_rows(expected))

    def test_unusable_rows(self):
        base = values_of(self.records[0])
        twice = pd.DataFrame([base, base])
        twice.insert(0, "R21A", ["01.1", "01.2"], allow_duplicates=True)
        cases = [
            ("value too long", {"R21A": "04.22111"},
             'R21A value "04.22111" is 8 bytes long; the grouper reads 7 for this item'),
            ("score not whole", {"GG0130A1": 5.5},
             "GG0130A1 value 5.5 is a number that is not whole; the item takes a whole number "
             "or a text"),
            ("score infinite", {"GG0130B1": float("inf")},
             "GG0130B1 value Inf is infinite; give a whole number, a text or a missing value"),
            ("truth value", {"H0350": True},
             "H0350 value TRUE is a logical value; read the column as text or numbers"),
            ("two values at fault: the first item's", {"H0350": True, "GG0130A1": 5.5},
             "GG0130A1 value 5.5 is a number that is not whole; the item takes a whole number "
             "or a text"),
            ("bytes after NUL", {"R6": "1950\x000302"},
             'R6 value "1950\\x000302" holds a NUL byte before other characters'),
        ]
        for label, change, detail in cases:
            with self.subTest(label):
                frame = pd.DataFrame([base, dict(base, **change), base])
                out = rehabcmg.group_frame(frame)
                self.assertEqual(out["return_code"].tolist(), [0, 99, 0])
                self.assertEqual(out["message"][1], f"{UNUSABLE}; {detail}")
                bad = out.iloc[1]
                self.assertTrue(all(pd.isna(bad[c]) for c in OUTPUTS[1:-1]), bad)
                self.assertEqual(shown_rows(out.iloc[[0]]), shown_rows(out.iloc[[2]]))
        with self.assertWarnsRegex(rehabcmg.ColumnNameWarning,
                                   "^two columns name the item R21A; no row can be grouped$"):
            out = rehabcmg.group_frame(twice, threads=2, chunk_size=1)
        self.assertEqual(out["return_code"].tolist(), [99, 99])
        self.assertEqual(set(out["message"]),
                         {f"{UNUSABLE}; the item R21A is given twice"})

    def test_explain_columns_say_what_explain_says(self):
        # The example table, one row made unusable in Python and one in the
        # library, in chunks of 3 rows: each row's explanation columns are
        # rehabcmg.explain() of its record, empty where the row is not grouped.
        df = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        df.loc[3, "GG0130A1"] = 5.5
        df.loc[4, "R21A"] = "04.22111"
        out = rehabcmg.group_frame(df, explain=True, chunk_size=3, threads=2)
        self.assertEqual(list(out.columns), OUTPUTS + list(rehabcmg.EXPLAIN_COLUMNS))
        for i, record in enumerate(self.records):
            with self.subTest(row=i):
                row = out.iloc[i]
                if i in (3, 4) or not row["return_code"] == 0:
                    self.assertTrue(all(pd.isna(row[c]) for c in rehabcmg.EXPLAIN_COLUMNS), row)
                    continue
                e = rehabcmg.explain(record)
                self.assertEqual(
                    (row["rule_set"], row["ric"], row["cmg_table"], row["cmg_row"], row["tier_rule"],
                     None if pd.isna(row["tier_row"]) else row["tier_row"], row["tier_codes"]),
                    (e.rule_set, e.ric, e.cmg_table, e.cmg_row, e.tier_rule, e.tier_row,
                     " ".join(e.tier_codes)))
        # Without explain=True the columns are not there.
        self.assertNotIn("tier_rule", rehabcmg.group_frame(df).columns)

    def test_threads_and_chunks_agree(self):
        records = [r if isinstance(r, str) else r.decode("ascii")
                   for r in varied_records(3000, seed=11)]
        frame = pd.DataFrame([values_of(r) for r in records])
        frame.loc[::50, "R24A"] = "J38.01^^^"  # some unusable rows
        one = rehabcmg.group_frame(frame, threads=1)
        records_one = rehabcmg.group_records_frame(records, threads=1)
        self.assertEqual(set(one["return_code"][::50]), {99})
        for threads, chunk_size in ((2, 100), (8, 7), (8, 100_000)):
            with self.subTest(threads=threads, chunk_size=chunk_size):
                pd.testing.assert_frame_equal(
                    rehabcmg.group_frame(frame, threads=threads, chunk_size=chunk_size), one)
                pd.testing.assert_frame_equal(
                    rehabcmg.group_records_frame(records, threads=threads,
                                                 chunk_size=chunk_size), records_one)

    def test_records_frame(self):
        records = varied_records(500, seed=2)  # str and bytes, short, NUL-cut and long ones
        series = pd.Series(records, index=range(1000, 0, -2))
        out = rehabcmg.group_records_frame(series, threads=2, chunk_size=64)
        self.assertEqual(list(out.index), list(series.index))
        self.assertEqual(shown_rows(out), expected_rows(records))
        self.assertEqual(shown_rows(rehabcmg.group_records_frame(iter(records))),
                         expected_rows(records))
        with self.assertRaisesRegex(TypeError, "record 3 "):
            rehabcmg.group_records_frame(records[:3] + [None])

    def test_huge_cell_is_one_unusable_row_of_small_memory(self):
        frame = pd.DataFrame([values_of(self.records[0])] * 2000)
        frame.loc[5, "R24A"] = "J" * (1 << 20)
        tracemalloc.start()
        try:
            out = rehabcmg.group_frame(frame)
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertEqual((out["return_code"] == 99).sum(), 1)
        self.assertEqual(out["return_code"][5], 99)
        self.assertIn('R24A value "JJJ', out["message"][5])
        # The cell costs its own megabyte, not a megabyte per row.
        self.assertLess(peak, 16 << 20)

    def test_errors(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        cases = [
            (TypeError, "DataFrame", lambda: rehabcmg.group_frame(self.records)),
            (KeyError, "'ward'", lambda: rehabcmg.group_frame(frame, keep=["stay_id", "ward"])),
            (ValueError, "'age'", lambda: rehabcmg.group_frame(frame.assign(age=1), keep="age")),
            (TypeError, "single str", lambda: rehabcmg.group_records_frame(self.records[0])),
            (ValueError, "threads", lambda: rehabcmg.group_frame(frame, threads=0)),
        ]
        for error, words, call in cases:
            with self.subTest(error=error.__name__, words=words):
                with self.assertRaisesRegex(error, words):
                    call()

    def test_empty_frame(self):
        out = rehabcmg.group_frame(pd.DataFrame({"R21A": pd.Series([], dtype=object)}))
        self.assertEqual((len(out), list(out.columns)), (0, OUTPUTS))


class WithoutPandas(unittest.TestCase):
    def test_package_imports_without_pandas(self):
        child = run_child(
            "import sys\n"
            "import rehabcmg\n"
            "assert 'pandas' not in sys.modules and 'numpy' not in sys.modules\n"
            "sys.modules['pandas'] = None  # as if it were not installed\n"
            "from _support import example_records\n"
            "print(rehabcmg.group(example_records()[0]).result)\n"
            "try:\n"
            "    rehabcmg.group_frame(None)\n"
            "except ImportError as error:\n"
            "    print('ImportError', 'pandas' in str(error))\n")
        self.assertEqual((child.returncode, child.stdout.split()),
                         (0, ["B0102", "ImportError", "True"]), child.stderr)


if __name__ == "__main__":
    unittest.main()
