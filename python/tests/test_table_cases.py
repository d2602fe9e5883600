"""The shared table of cases (tests/cases/table_cases.json), run through
group_frame, through rehabcmg.dask.group_frame (two partitions) and, for the
cases of one row with unique names, through group_items.

Each case's table is built with pandas' types for its column types: text as
object columns of str (None missing), int64 and int32 as numpy integers, or
pandas' Int64 and Int32 when a cell is null, double as float64 (NaN
missing), date and timestamp as datetime64[ns] (NaT missing), bool as bool,
or pandas' boolean when a cell is null. A case is left out by one rule only,
the one the file states for this host: pandas cannot hold a NaN that is not
missing (a float64 NaN is a missing value), and no more can group_items,
which reads a NaN as missing as pandas does. Any other case that cannot be
built or run fails the test.
"""

import datetime
import json
import math
import unittest
import warnings

import rehabcmg
from rehabcmg._contract import InputKind
from rehabcmg._results import unusable_text
from _support import REPOSITORY

try:
    import pandas as pd
except ImportError:  # the package itself needs neither
    pd = None

try:
    import dask
    import dask.dataframe as dd
    import rehabcmg.dask
except ImportError:
    dd = None

CASES_FILE = REPOSITORY / "tests" / "cases" / "table_cases.json"
# This host's rule, as the file states it.
RULE = "pandas cannot hold a NaN that is not missing"


def load():
    return json.loads(CASES_FILE.read_text(encoding="utf-8"))


def left_out(case) -> bool:
    """The rule: a double cell that is NaN, which is a value in the case and
    would be a missing value in pandas (and in group_items)."""
    return any(column["type"] == "double" and "NaN" in column["cells"]
               for column in case["columns"])


def columns_of(data, case):
    """The case's columns, base columns first: (name, type, cells)."""
    own = [(c["name"], c["type"], c["cells"]) for c in case["columns"]]
    rows = len(own[0][2]) if own else 1
    named = {name for name, _, _ in own}
    base = []
    if case.get("base", True):
        omitted = set(case.get("omit", ()))
        base = [(item, "text", [value] * rows) for item, value in data["base"].items()
                if item not in omitted and item not in named]
    return base + own, rows


def double(cell):
    if cell is None:
        return math.nan
    return {"NaN": math.nan, "Inf": math.inf, "-Inf": -math.inf}.get(cell, cell)


def series_of(kind: str, cells):
    """A column of the case as pandas holds it."""
    null = any(cell is None for cell in cells)
    if kind == "text":
        return pd.Series(cells, dtype=object)
    if kind in ("int64", "int32"):
        return pd.Series(cells, dtype=kind.capitalize() if null else kind)
    if kind == "double":
        return pd.Series([double(cell) for cell in cells], dtype="float64")
    if kind in ("date", "timestamp"):
        return pd.Series(pd.to_datetime(cells), dtype="datetime64[ns]")
    if kind == "bool":
        return pd.Series(cells, dtype="boolean" if null else "bool")
    raise AssertionError(f"a column type this runner does not know: {kind}")


def frame_of(data, case):
    columns, rows = columns_of(data, case)
    frame = pd.DataFrame({i: series_of(kind, cells) for i, (_, kind, cells) in enumerate(columns)},
                         index=range(rows))
    frame.columns = [name for name, _, _ in columns]
    for (name, kind, _), dtype in zip(columns, frame.dtypes):
        assert kind != "text" or dtype == object, (name, dtype)
    return frame


def value_of(kind: str, cell):
    """A cell of the case as a value of group_items."""
    if cell is None:
        return None
    if kind == "double":
        return float(double(cell))
    if kind == "date":
        return datetime.date.fromisoformat(cell)
    if kind == "timestamp":
        return datetime.datetime.fromisoformat(cell)
    return cell


def expected_message(row, kind: int) -> str:
    """The whole message of an expected row for this kind of input."""
    if row["return_code"] == 99:
        return f"{unusable_text(kind)}; {row['message']}"
    return row["message"]


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter")
class TableCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = load()

    def test_the_rule_is_the_files(self):
        # The rule this host leaves cases out by is the one the file states,
        # and it leaves out only the cases it describes.
        self.assertTrue(any(RULE in line for line in self.data["about"]), self.data["about"])
        out = [case["name"] for case in self.data["cases"] if left_out(case)]
        self.assertEqual(out, ["a NaN that is not a missing value makes its row unusable"])

    def check_rows(self, out, case, kind: int):
        self.assertEqual(len(out), len(case["rows"]))
        for row, (_, got) in zip(case["rows"], out.iterrows()):
            result = "" if pd.isna(got["result"]) else got["result"]
            motor = "" if not result else got["motor_score"]
            self.assertEqual(
                (int(got["return_code"]), result, motor, got["message"]),
                (row["return_code"], row["result"], row["motor_score"],
                 expected_message(row, kind)))

    def run_case(self, case, group):
        """Runs group() on the case's table, with the warnings recorded:
        checks them, and the error or the rows."""
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            if "error" in case:
                with self.assertRaises(ValueError) as raised:
                    group()
                self.assertEqual(str(raised.exception), case["error"])
                out = None
            else:
                out = group()
        names = [w for w in caught if issubclass(w.category, rehabcmg.ColumnNameWarning)]
        self.assertEqual([str(w.message) for w in names], case.get("warnings", []))
        self.assertEqual(len(names), len(caught), [str(w.message) for w in caught])
        return out

    def test_group_frame(self):
        ran = 0
        for case in self.data["cases"]:
            if left_out(case):
                continue
            with self.subTest(case["name"]):
                frame = frame_of(self.data, case)
                out = self.run_case(case, lambda: rehabcmg.group_frame(frame))
                if out is not None:
                    self.check_rows(out, case, InputKind.TABLE_ROW)
                    # Explained and checked, the rows are the same.
                    for options in (dict(explain=True), dict(check=True)):
                        with warnings.catch_warnings():
                            warnings.simplefilter("ignore", rehabcmg.ColumnNameWarning)
                            again = rehabcmg.group_frame(frame, **options)
                        pd.testing.assert_frame_equal(again[list(out.columns)], out)
                ran += 1
        self.assertEqual(ran, len(self.data["cases"]) - 1)

    @unittest.skipIf(dd is None, "Dask is not installed for this interpreter")
    def test_dask_group_frame(self):
        ran = 0
        for case in self.data["cases"]:
            if left_out(case):
                continue
            with self.subTest(case["name"]):
                frame = frame_of(self.data, case)
                half = len(frame) // 2
                parts = [dask.delayed(frame.iloc[:half]), dask.delayed(frame.iloc[half:])]
                ddf = dd.from_delayed(parts, meta=frame.iloc[:0], verify_meta=False)
                self.assertEqual(ddf.npartitions, 2)
                grouped = self.run_case(case, lambda: rehabcmg.dask.group_frame(ddf))
                if grouped is not None:
                    with warnings.catch_warnings(record=True) as caught:
                        warnings.simplefilter("always")
                        out = grouped.compute(scheduler="synchronous")
                    # The names' warnings were given once, when the graph was built.
                    self.assertEqual(caught, [])
                    self.check_rows(out, case, InputKind.TABLE_ROW)
                ran += 1
        self.assertEqual(ran, len(self.data["cases"]) - 1)

    def test_group_items(self):
        # The cases of one row whose names are unique: an assessment of item
        # names and values, the values as Python's own types.
        ran = 0
        for case in self.data["cases"]:
            columns, rows = columns_of(self.data, case)
            names = [name for name, _, _ in columns]
            if left_out(case) or rows != 1 or len(set(names)) != len(names):
                continue
            with self.subTest(case["name"]):
                items = {name: value_of(kind, cells[0]) for name, kind, cells in columns}
                g = self.run_case(case, lambda: rehabcmg.group_items(items))
                if g is not None:
                    self.assertEqual(len(case["rows"]), 1)
                    row = case["rows"][0]
                    result = g.result.strip() if g.ok else ""
                    motor = g.motor_score.strip() if result else ""
                    self.assertEqual((g.return_code, result, motor, g.message),
                                     (row["return_code"], row["result"], row["motor_score"],
                                      expected_message(row, InputKind.ITEMS)))
                    with warnings.catch_warnings():
                        warnings.simplefilter("ignore", rehabcmg.ColumnNameWarning)
                        self.assertEqual(rehabcmg.explain_items(items).grouping, g)
                        self.assertEqual(rehabcmg.check_items(items).grouping, g)
                ran += 1
        self.assertGreater(ran, len(self.data["cases"]) // 3)


if __name__ == "__main__":
    unittest.main()
