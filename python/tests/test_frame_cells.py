"""How group_frame hands a frame's columns to the library: the names read by
the library (warnings and refusal in its words), typed columns as they are,
pandas' own dtypes, and object columns of numpy and pandas scalars by their
value."""

import datetime
import decimal
import unittest
import warnings

import rehabcmg
from rehabcmg._contract import InputKind
from rehabcmg._results import unusable_text
from _support import EXAMPLES

try:
    import numpy as np
    import pandas as pd
    from rehabcmg import _typed_columns
except ImportError:  # the package itself needs neither
    pd = None

UNUSABLE = "table row could not be used"
SHOWN = ["return_code", "result", "motor_score", "cognitive_score", "age", "grouper_version",
         "message"]


def example_row(line: int = 0) -> dict:
    """An example assessment's items as text, blanks left out."""
    row = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str).iloc[line]
    return {name: value for name, value in row.items() if name in rehabcmg.ITEMS
            and isinstance(value, str)}


def shown(frame, row: int = 0) -> tuple:
    values = frame.iloc[row][SHOWN].tolist()
    return tuple(None if pd.isna(v) else v for v in values)


def one_row(values: dict, **dtypes):
    """A one-row frame of the values: text columns, except those given a dtype."""
    return pd.DataFrame({name: pd.Series([value], dtype=dtypes.get(name, object))
                         for name, value in values.items()})


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter")
class ScalarsInObjectColumns(unittest.TestCase):
    """A numpy or pandas scalar (or a Python number, date, Decimal) in an
    object column groups as the same value in a column of its type."""

    # item, the value in an object column, the same value in a typed column
    CASES = [
        ("GG0130A1", np.float64(3.0), pd.Series([3.0], dtype="float64")),
        ("GG0130A1", np.float32(3.0), pd.Series([3.0], dtype="float64")),
        ("GG0130A1", 3.0, pd.Series([3.0], dtype="float64")),
        ("GG0130A1", np.int64(3), pd.Series([3], dtype="int64")),
        ("GG0130A1", np.int32(3), pd.Series([3], dtype="int32")),
        ("GG0130A1", np.uint8(3), pd.Series([3], dtype="int64")),
        ("GG0130A1", 3, pd.Series([3], dtype="int64")),
        ("GG0130A1", decimal.Decimal("3.00"), pd.Series([3], dtype="int64")),
        ("GG0130A1", decimal.Decimal("3.5"), pd.Series([3.5], dtype="float64")),
        ("GG0130A1", np.float64(5.5), pd.Series([5.5], dtype="float64")),
        ("GG0130A1", np.float64(np.inf), pd.Series([np.inf], dtype="float64")),
        ("GG0130A1", np.str_("03"), pd.Series(["03"], dtype=object)),
        ("GG0130A1", b"03", pd.Series(["03"], dtype=object)),
        ("GG0130A1", None, pd.Series([np.nan], dtype="float64")),
        ("GG0130A1", np.nan, pd.Series([np.nan], dtype="float64")),
        ("GG0130A1", pd.NA, pd.Series([None], dtype="Int64")),
        ("GG0130A1", datetime.date(2019, 11, 15),
         pd.Series(pd.to_datetime(["2019-11-15"]), dtype="datetime64[ns]")),
        ("H0350", np.bool_(True), pd.Series([True], dtype="bool")),
        ("H0350", False, pd.Series([False], dtype="bool")),
        ("R40", np.int64(20191115), pd.Series([20191115], dtype="int64")),
        ("R40", np.float64(20191115.0), pd.Series([20191115.0], dtype="float64")),
        ("R40", pd.Timestamp("2019-11-15"), pd.Series(pd.to_datetime(["2019-11-15"]))),
        ("R40", datetime.date(2019, 11, 15), pd.Series(pd.to_datetime(["2019-11-15"]))),
        ("R40", datetime.datetime(2019, 11, 15), pd.Series(pd.to_datetime(["2019-11-15"]))),
        ("R40", np.datetime64("2019-11-15"), pd.Series(pd.to_datetime(["2019-11-15"]))),
        ("R40", pd.Timestamp("2019-11-15 14:30"),
         pd.Series(pd.to_datetime(["2019-11-15 14:30"]))),
        ("R40", pd.Timestamp("2019-11-15", tz="UTC"),
         pd.Series(pd.to_datetime(["2019-11-15"]).tz_localize("UTC"))),
        ("R40", pd.NaT, pd.Series(pd.to_datetime([None]), dtype="datetime64[ns]")),
        ("R21A", np.float64(1.1), pd.Series([1.1], dtype="float64")),
        ("R24B", np.int64(389), pd.Series([389], dtype="int64")),
    ]

    def test_each_kind_groups_as_its_typed_column(self):
        base = example_row(0)
        for item, value, typed in self.CASES:
            with self.subTest(item=item, value=repr(value)):
                # Alone in its object column, then beside a text cell, which
                # makes the column one of two kinds (grouped as two tables).
                alone = one_row(dict(base, **{item: value}))
                alone[item] = pd.Series([value], dtype=object)
                mixed = pd.concat([alone, one_row(base)], ignore_index=True)
                self.assertEqual(mixed[item].dtype, object)
                as_typed = one_row(base)
                as_typed[item] = typed
                want = rehabcmg.group_frame(as_typed)
                self.assertEqual(shown(rehabcmg.group_frame(alone)), shown(want))
                out = rehabcmg.group_frame(mixed, chunk_size=7)
                self.assertEqual(shown(out), shown(want))
                self.assertEqual(shown(out, 1), shown(rehabcmg.group_frame(one_row(base))))
                # As one assessment of items, the same, in the words of items.
                g = rehabcmg.group_items(dict(base, **{item: value}))
                message = want["message"][0]
                if g.return_code == 99:
                    message = message.replace(unusable_text(InputKind.TABLE_ROW),
                                              unusable_text(InputKind.ITEMS))
                self.assertEqual((g.return_code, g.message), (want["return_code"][0], message))

    def test_numbers_of_numpy_keep_their_value(self):
        # np.float64(3.0) used to be sent as empty (a missing score), and an
        # np.int64 discharge date to give return code 3.
        base = example_row(0)
        column = pd.Series([np.float64(3.0)], dtype=object)
        out = rehabcmg.group_frame(one_row(dict(base, GG0130A1=None)).assign(GG0130A1=column))
        self.assertEqual(shown(out)[:3], (0, "B0102", "69"))
        out = rehabcmg.group_frame(one_row(base).assign(R40=pd.Series([np.int64(20191115)],
                                                                       dtype=object)))
        self.assertEqual(shown(out)[:3], (0, "B0102", "70"))

    def test_integers_beyond_64_bits(self):
        base = example_row(0)
        for value in (2 ** 70, np.uint64(2 ** 64 - 1)):
            with self.subTest(value=value):
                out = rehabcmg.group_frame(one_row(base).assign(
                    GG0130A1=pd.Series([value], dtype=object)))
                self.assertEqual(out["return_code"][0], 99)
                self.assertEqual(out["message"][0], f'{UNUSABLE}; GG0130A1 value "{int(value)}" '
                                 f"is {len(str(int(value)))} bytes long; the grouper reads 2 for "
                                 "this item")
        out = rehabcmg.group_frame(one_row(base).assign(
            GG0130A1=pd.Series([2 ** 64 - 1], dtype="uint64")))
        self.assertIn(f'GG0130A1 value "{2 ** 64 - 1}"', out["message"][0])

    def test_many_kinds_in_many_columns(self):
        # Every row a different combination of kinds across three columns:
        # each row groups as it does alone.
        base = example_row(0)
        kinds = {"GG0130A1": ["04", 4, 4.0, np.int64(4), decimal.Decimal("4"), None],
                 "R40": ["20191115", 20191115, np.datetime64("2019-11-15"),
                         datetime.date(2019, 11, 15), pd.Timestamp("2019-11-15")],
                 "H0350": ["2", 2, np.float64(2.0), True]}
        rows = []
        for i in range(120):
            row = dict(base)
            for j, (item, values) in enumerate(kinds.items()):
                row[item] = values[(i // (j + 1)) % len(values)]
            rows.append(row)
        frame = pd.DataFrame(rows)
        out = rehabcmg.group_frame(frame, chunk_size=13, threads=2)
        for i, row in enumerate(rows):
            self.assertEqual(shown(out, i), shown(rehabcmg.group_frame(pd.DataFrame([row]))),
                             row)
        self.assertEqual(set(out["return_code"][out["message"] == ""]), {0})
        self.assertGreater((out["return_code"] == 99).sum(), 0)  # the True values

    def test_values_of_no_item_raise_type_error(self):
        base = example_row(0)
        for value in ([4], datetime.timedelta(days=1), complex(4, 0), pd.Period("2019-11")):
            with self.subTest(value=repr(value)):
                frame = pd.DataFrame([base, base])
                frame["GG0130A1"] = pd.Series(["04", value], dtype=object)
                with self.assertRaisesRegex(TypeError, r"^column 'GG0130A1', row 1 \(counted "
                                                       r"from 0\) holds "):
                    rehabcmg.group_frame(frame)
                with self.assertRaisesRegex(TypeError, "^item 'GG0130A1' holds "):
                    rehabcmg.group_items(dict(base, GG0130A1=value))


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter")
class ColumnTypes(unittest.TestCase):
    def test_csv_read_with_numbers_groups_as_all_text(self):
        path = EXAMPLES / "assessments.csv"
        numbers = pd.read_csv(path, dtype={"R21A": str})
        self.assertGreater(sum(dtype.kind in "if" for dtype in numbers.dtypes), 30)
        text = pd.read_csv(path, dtype=str)
        pd.testing.assert_frame_equal(rehabcmg.group_frame(numbers, keep="stay_id"),
                                      rehabcmg.group_frame(text, keep="stay_id"))

    def test_pandas_dtypes_group_as_text(self):
        text = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        want = rehabcmg.group_frame(text)
        numbers = pd.read_csv(EXAMPLES / "assessments.csv", dtype={"R21A": str})
        scores = [name for name in rehabcmg.ITEMS if name.startswith(("GG", "R39", "H0"))]
        dates = ["R6", "R12", "R40"]
        variants = {
            "nullable": {name: "Int64" for name in scores} | {name: "Int32" for name in dates},
            "Float64": {name: "Float64" for name in scores},
            "narrow": {name: "Int16" for name in scores} | {name: "UInt32" for name in dates},
            "float32": {name: "float32" for name in scores},
            "sparse": {name: pd.SparseDtype("float64", np.nan) for name in scores},
            "string": {name: "string" for name in rehabcmg.ITEMS},
            "category": {name: "category" for name in rehabcmg.ITEMS},
        }
        for label, dtypes in variants.items():
            with self.subTest(label):
                source = text if label in ("string", "category") else numbers
                frame = source.astype(dtypes)
                for chunk_size in (3, 8, 32768):
                    pd.testing.assert_frame_equal(
                        rehabcmg.group_frame(frame, chunk_size=chunk_size), want)
        dated = numbers.assign(**{name: pd.to_datetime(numbers[name].astype("Int64").astype(str),
                                                       format="%Y%m%d", errors="coerce")
                                  for name in dates})
        self.assertEqual(str(dated["R40"].dtype), "datetime64[ns]")
        pd.testing.assert_frame_equal(rehabcmg.group_frame(dated), want)

    def test_sparse_integer_columns(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype={"R21A": str})
        frame["GG0130A1"] = pd.arrays.SparseArray(frame["GG0130A1"].fillna(0).astype("int64"),
                                                 fill_value=0)
        dense = frame.assign(GG0130A1=frame["GG0130A1"].sparse.to_dense())
        self.assertEqual(str(frame["GG0130A1"].dtype), "Sparse[int64, 0]")
        pd.testing.assert_frame_equal(rehabcmg.group_frame(frame), rehabcmg.group_frame(dense))

    def test_missing_values_of_nullable_columns_across_chunks(self):
        base = pd.read_csv(EXAMPLES / "assessments.csv", dtype={"R21A": str})
        frame = pd.concat([base] * 7, ignore_index=True)
        rng = np.random.default_rng(3)
        holes = rng.random(len(frame)) < 0.3
        for name, dtype in (("GG0130A1", "Int64"), ("GG0130B1", "Float64"),
                            ("R39AA", "Int32"), ("H0350", "Int64")):
            frame[name] = frame[name].astype(dtype)
            frame.loc[holes, name] = pd.NA
        frame["ASMT_SYS_CD"] = frame["ASMT_SYS_CD"].astype("string")
        frame.loc[holes[::-1], "ASMT_SYS_CD"] = pd.NA
        as_objects = frame.astype(object).where(frame.notna(), None)
        want = rehabcmg.group_frame(as_objects)
        self.assertGreater((want["message"] == "").sum(), 5)
        for chunk_size in (1, 3, 8, 9, 1000):
            with self.subTest(chunk_size=chunk_size):
                pd.testing.assert_frame_equal(rehabcmg.group_frame(frame, chunk_size=chunk_size),
                                              want)

    def test_text_columns_with_every_missing_object(self):
        # The diagnosis columns of a CSV read by pandas hold str and np.nan;
        # any other missing object, and a number among the texts, must
        # group as the same stays, whichever chunk it falls in.
        text = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str, keep_default_na=False)
        text = pd.concat([text] * 5, ignore_index=True)
        want = rehabcmg.group_frame(text)
        codes = [name for name in rehabcmg.ITEMS if name.startswith("R24")]
        blanks = text[codes] == ""
        self.assertGreater(int(blanks.to_numpy().sum()), 20)
        for label, missing in (("np.nan", np.nan), ("another NaN", float("nan")),
                               ("None", None), ("pd.NA", pd.NA), ("pd.NaT", pd.NaT),
                               ("by turns", [np.nan, float("nan"), None, pd.NA, pd.NaT])):
            with self.subTest(label):
                frame = text.astype(object)
                for name in codes:
                    rows = np.flatnonzero(blanks[name].to_numpy())
                    for k, row in enumerate(rows):
                        frame.at[row, name] = (missing[k % len(missing)]
                                               if isinstance(missing, list) else missing)
                for chunk_size in (4, 7, 32768):
                    pd.testing.assert_frame_equal(rehabcmg.group_frame(frame, chunk_size=chunk_size),
                                                  want)
        # A number in a code column beside np.nan: refused as a number, the
        # other rows as before.
        frame = text.astype(object).where(text != "", np.nan)
        frame.at[2, "R24A"] = 1234
        out = rehabcmg.group_frame(frame, chunk_size=4)
        self.assertEqual(out["return_code"][2], 99)
        self.assertIn("R24A", out["message"][2])
        self.assertEqual([shown(out, i) for i in range(len(out)) if i != 2],
                         [shown(want, i) for i in range(len(want)) if i != 2])

    def test_nan_of_float64_that_is_not_missing(self):
        # pandas' Float64 holds a NaN apart from its missing values: a value,
        # which the library refuses.
        base = example_row(0)
        frame = one_row(base).assign(GG0130A1=pd.arrays.FloatingArray(
            np.array([np.nan]), np.array([False])))
        self.assertFalse(frame["GG0130A1"].isna()[0])
        out = rehabcmg.group_frame(frame)
        self.assertEqual(out["message"][0], f"{UNUSABLE}; GG0130A1 value NaN is not a number "
                         "(NaN); give a whole number, a text or a missing value")

    def test_dtypes_of_no_item_raise_type_error(self):
        base = example_row(0)
        for label, column in (("timedelta", pd.Series([pd.Timedelta(days=1)])),
                              ("complex", pd.Series([1 + 2j]))):
            with self.subTest(label):
                with self.assertRaisesRegex(TypeError, "^column 'GG0130A1' is of dtype"):
                    rehabcmg.group_frame(one_row(base).assign(GG0130A1=column))
        period = pd.Series(pd.period_range("2019-11", periods=1, freq="M"))
        with self.assertRaisesRegex(TypeError, "^column 'R40', row 0 .* holds Period"):
            rehabcmg.group_frame(one_row(base).assign(R40=period))

    def test_text_columns_take_the_fast_path(self):
        # An object column of str alone is joined into one buffer at once:
        # one part, no validity bitmap, one table for the chunk, and each
        # value's length in bytes given (the library need not look for its end).
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str, keep_default_na=False)
        column = _typed_columns.Column(b"R21A", "R21A", frame["R21A"])
        parts, choice = column.cells(0, len(frame))
        self.assertEqual((len(parts), choice, parts[0].present), (1, None, None))
        self.assertEqual(parts[0].lengths.tolist(),
                         [len(value.encode()) for value in frame["R21A"]])
        columns = [_typed_columns.Column(name.encode(), name, frame[name]) for name in rehabcmg.ITEMS]
        self.assertEqual([rows for rows, _, _ in _typed_columns.chunk_tables(columns, 0, len(frame))],
                         [None])


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter")
class ColumnNames(unittest.TestCase):
    def test_lower_case_headers_are_refused_in_the_librarys_words(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        lower = frame.rename(columns=str.lower)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with self.assertRaises(ValueError) as raised:
                rehabcmg.group_frame(lower, check=True)
        self.assertEqual(str(raised.exception),
                         "no column names an IRF-PAI item (such as ASMT_SYS_CD, R21A or R40); "
                         "66 columns would name items but for case, blanks or marks, such as "
                         "\"asmt_sys_cd\" for ASMT_SYS_CD: rename them to the items' exact "
                         "names; the table is not read")
        self.assertEqual(len(caught), 66)
        self.assertTrue(all(w.category is rehabcmg.ColumnNameWarning for w in caught))
        self.assertEqual(str(caught[4].message),
                         'column "r21a" is not the item R21A (names must match exactly, case '
                         "and blanks included); it is ignored")
        self.assertTrue(issubclass(rehabcmg.ColumnNameWarning, UserWarning))

    def test_one_near_miss_is_ignored_with_a_warning(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str).rename(
            columns={"R40": "r40"})
        with self.assertWarns(rehabcmg.ColumnNameWarning) as caught:
            out = rehabcmg.group_frame(frame, check=True)
        self.assertEqual(str(caught.warning), 'column "r40" is not the item R40 (names must '
                         "match exactly, case and blanks included); it is ignored")
        self.assertEqual(caught.filename, __file__)  # where group_frame was called
        # Without R40 every assessment is discharged too early, but the one
        # that fails an earlier check.
        self.assertEqual(out["return_code"].tolist(), [3] * 7 + [1] + [3] * 2)
        self.assertEqual(out["message"][0], "discharge date before 2010-07-01")

    def test_labels_that_are_not_text_name_nothing(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        frame[40] = "x"
        frame[("R40", "x")] = "y"
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            out = rehabcmg.group_frame(frame)
        self.assertEqual(out["return_code"].tolist()[:3], [0, 0, 0])


if __name__ == "__main__":
    unittest.main()
