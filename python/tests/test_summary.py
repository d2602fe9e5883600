"""summarize() and report(): the library's summary of a DataFrame, counted
through rehabcmg_summary_add_typed_table, shown as DataFrames of its JSON and
written as its HTML page."""

import ctypes
import json
import os
import re
import tempfile
import unittest
from unittest import mock
from pathlib import Path

import rehabcmg
from _support import EXAMPLES

try:
    import pandas as pd
except ImportError:  # the package itself needs no pandas
    pd = None

WEIGHTS = "rule_set,cmg,tier,relative_weight\n4.00,0102,B,1.0530\n4.00,0702,D,1.2377\n"


def example_frame(copies: int = 1):
    """The example table read as text, `copies` times over."""
    df = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
    return pd.concat([df] * copies, ignore_index=True)


def library_json(summary, min_cell: int) -> dict:
    lib = rehabcmg._library.library()
    length = lib.rehabcmg_summary_json(summary, min_cell, None, 0)
    out = ctypes.create_string_buffer(length + 1)
    lib.rehabcmg_summary_json(summary, min_cell, out, length + 1)
    return json.loads(out.value.decode("utf-8"))


def rows_added_one_by_one(df, check: bool, weights_text=None) -> dict:
    """The summary the C interface gives for the frame's rows: each row
    grouped (or checked) as a one-row table by the row function, then added
    by rehabcmg_summary_add with its R40 as the discharge date."""
    from rehabcmg._items import _one_row_table
    from rehabcmg._library import ResultStruct, WarningStruct
    lib = rehabcmg._library.library()
    weights = None
    if weights_text is not None:
        text = weights_text.encode()
        weights = lib.rehabcmg_weights_read(text, len(text), None, 0)
    summary = lib.rehabcmg_summary_new(weights)
    try:
        for _, row in df.iterrows():
            values = {name: value for name, value in row.items() if not pd.isna(value)}
            columns, count, _held = _one_row_table(values, 1)
            out = ResultStruct()
            message = ctypes.create_string_buffer(1024)
            warnings = (WarningStruct * 96)()
            found = ctypes.c_size_t(0)
            if check:
                code = lib.rehabcmg_check_typed_table_row(columns, count, 1, 0, 0,
                                                          ctypes.addressof(out), warnings, 96,
                                                          ctypes.byref(found), message, 1024)
            else:
                code = lib.rehabcmg_group_typed_table_row(columns, count, 1, 0,
                                                          ctypes.addressof(out), message, 1024)
            date = values.get("R40", "")
            discharge = int(date) if date.isdigit() and code != 99 else 0
            lib.rehabcmg_summary_add(summary, rehabcmg.InputKind.TABLE_ROW, ctypes.addressof(out),
                                     discharge, message.value, warnings,
                                     found.value if check else -1)
        return library_json(summary, 1)
    finally:
        lib.rehabcmg_summary_free(summary)
        lib.rehabcmg_weights_free(weights)


def mixed_frame():
    """The example stays three times over, with rows that cannot be used,
    one without a discharge date and a mistyped code."""
    df = example_frame(3)
    df.loc[4, "R21A"] = "04.22111"
    df.loc[15, "R40"] = "2019-11-15"
    df.loc[16, "R40"] = None
    df.loc[20, "R24A"] = "j38.01"
    # Numbers among the texts: the rows go to the library as one table per
    # kind of cell.
    df["H0350"] = df["H0350"].astype(object)
    df.loc[[2, 7, 11], "H0350"] = 2
    df.loc[12, "GG0130A1"] = 4.5
    return df


@unittest.skipIf(pd is None, "pandas is not installed")
class Summarize(unittest.TestCase):
    def test_equals_the_librarys_summary_of_its_rows(self):
        df = mixed_frame()
        for check in (False, True):
            with self.subTest(check=check):
                got = rehabcmg.summarize(df, min_cell=1, check=check, weights=WEIGHTS,
                                         threads=2, chunk_size=7)
                self.assertEqual(got.json, rows_added_one_by_one(df, check, WEIGHTS))
                self.assertEqual(int(got.totals["checked"][0]), len(df) if check else 0)
                self.assertEqual(len(got.messages), 3)

    def test_threads_and_chunks_give_the_same_summary(self):
        df = mixed_frame()
        one = rehabcmg.summarize(df, min_cell=1, check=True, threads=1)
        for threads, chunk_size in ((2, 1), (2, 4), (3, 1000)):
            with self.subTest(threads=threads, chunk_size=chunk_size):
                self.assertEqual(rehabcmg.summarize(df, min_cell=1, check=True, threads=threads,
                                                    chunk_size=chunk_size).json, one.json)

    def test_tables_hold_the_json_as_it_stands(self):
        s = rehabcmg.summarize(example_frame(12), weights=WEIGHTS)
        j = s.json
        self.assertEqual(s.totals.iloc[0][["read", "grouped", "not_grouped"]].tolist(),
                         [j["assessments"][k] for k in ("read", "grouped", "not_grouped")])
        self.assertEqual(s.return_codes.to_dict("records"), j["by_return_code"])
        self.assertEqual(s.rule_sets.to_dict("records"), j["by_rule_set"])
        self.assertEqual(s.months["month"].tolist(),
                         [m["month"] for m in j["by_discharge_month"]["months"]]
                         + ["unknown", "outside"])
        self.assertEqual(s.cmgs[["cmg", "A", "B", "C", "D"]].to_dict("records"),
                         [{"cmg": e["cmg"], **e["tiers"]} for e in j["by_cmg"]])
        self.assertEqual(s.ages.to_dict("records"), j["age"]["bins"])
        self.assertEqual(len(s.motor_scores),
                         sum(len(r["bins"]) for sc in j["motor_score"]["scorings"]
                             for r in sc["by_ric"]))
        self.assertNotIn("warning_kinds", s)  # not checked
        self.assertIn("case_mix", s)
        self.assertNotIn("case_mix", rehabcmg.summarize(example_frame(12)))

    def test_no_count_below_min_cell_is_shown(self):
        # Twelve copies reach 11; the five rows added stay below it.
        df = example_frame(12)
        extra = example_frame(1).head(5).copy()
        extra["R21A"] = "04.22111"
        df = pd.concat([df, extra], ignore_index=True)
        for min_cell in (11, 13):
            with self.subTest(min_cell=min_cell):
                s = rehabcmg.summarize(df, min_cell=min_cell, check=True, weights=WEIGHTS)
                missing = 0
                for name in s:
                    for column, values in s[name].items():
                        if str(values.dtype) != "Int64" or column in ("return_code", "fiscal_year",
                                                                      "from", "to", "score", "age",
                                                                      "rows", "rows_of_other_cmgs"):
                            continue
                        shown = values.dropna()
                        self.assertFalse(((shown > 0) & (shown < min_cell)).any(), (name, column))
                        missing += int(values.isna().sum())
                self.assertGreater(missing, 0)
                self.assertEqual(s.json["suppressed_below"], min_cell)
        self.assertTrue(rehabcmg.summarize(df, min_cell=1).return_codes["assessments"].notna().all())

    def test_case_mix_index_worked_out_by_hand(self):
        # Twelve copies: rule set 4.00 gives 12 stays of B0102 (1.0530) and
        # 12 of D0702 (1.2377); the other 60 grouped stays have no weight.
        df = example_frame(12)
        s = rehabcmg.summarize(df, weights=WEIGHTS)
        row = s.case_mix.iloc[0]
        self.assertEqual(row["key"], "rule_set")
        self.assertEqual(row["weighted_stays"], 24)
        self.assertAlmostEqual(row["weight_sum"], 12 * 1.0530 + 12 * 1.2377, places=9)
        self.assertEqual(row["case_mix_index"], 1.1454)  # 27.4884 / 24 = 1.14535, half up
        self.assertEqual(row["missing_weights"], 60)
        self.assertEqual(sorted(map(tuple, s.missing_weights[["cmg", "tier"]].values.tolist())),
                         [("0102", "D"), ("0103", "A"), ("0103", "B"), ("0103", "D"),
                          ("0502", "D")])
        self.assertEqual(s.missing_weights["stays"].tolist(), [12] * 5)
        self.assertEqual(s.case_mix_by_ric.to_dict("records"),
                         [{"ric": "01", "weighted_stays": 12, "weight_sum": 12.636,
                           "case_mix_index": 1.053},
                          {"ric": "07", "weighted_stays": 12, "weight_sum": 14.8524,
                           "case_mix_index": 1.2377}])

    def test_weights_as_a_path_text_bytes_or_a_frame(self):
        df = example_frame(12)
        want = rehabcmg.summarize(df, weights=WEIGHTS).json
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "weights.csv"
            path.write_text(WEIGHTS)
            frame = pd.read_csv(path, dtype=str)
            for given in (path, str(path), WEIGHTS, WEIGHTS.encode(), frame):
                with self.subTest(type(given).__name__):
                    self.assertEqual(rehabcmg.summarize(df, weights=given).json, want)

    def test_weights_the_library_cannot_read_raise_its_message(self):
        df = example_frame()
        lib = rehabcmg._library.library()
        bad = "cmg,tier,relative_weight\n0101,A,1\n0102,E,1\n"
        message = ctypes.create_string_buffer(1024)
        self.assertIsNone(lib.rehabcmg_weights_read(bad.encode(), len(bad), message, 1024))
        with self.assertRaises(ValueError) as caught:
            rehabcmg.summarize(df, weights=bad)
        self.assertEqual(str(caught.exception), message.value.decode())
        self.assertIn('tier "E"', str(caught.exception))
        # A frame read without dtype=str has lost the CMG's leading zero; the
        # library says so.
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "weights.csv"
            path.write_text(WEIGHTS)
            with self.assertRaisesRegex(ValueError, "leading zero"):
                rehabcmg.summarize(df, weights=pd.read_csv(path))
        with self.assertRaises(TypeError):
            rehabcmg.summarize(df, weights=42)
        with self.assertRaises(FileNotFoundError):
            rehabcmg.summarize(df, weights="no-such-weights.csv")

    def test_arguments_refused(self):
        df = example_frame()
        for call, error in ((lambda: rehabcmg.summarize(df.values), TypeError),
                            (lambda: rehabcmg.summarize(df, min_cell=0), ValueError),
                            (lambda: rehabcmg.summarize(df, check="yes"), TypeError),
                            (lambda: rehabcmg.summarize(df[["stay_id"]]), ValueError),
                            (lambda: rehabcmg.report(df, "x.html", title=3), TypeError)):
            with self.subTest(error=error.__name__):
                with self.assertRaises(error):
                    call()


@unittest.skipIf(pd is None, "pandas is not installed")
class Report(unittest.TestCase):
    EMBEDDED = re.compile(r'<script type="application/json" id="summary-json">(.*?)</script>', re.S)

    def test_the_page_holds_the_summary_json(self):
        df = mixed_frame()
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "report.html"
            rehabcmg.report(df, path, weights=WEIGHTS, check=True, min_cell=3, title="Ward <B>")
            page = path.read_text(encoding="utf-8")
        self.assertEqual(json.loads(self.EMBEDDED.search(page).group(1)),
                         rehabcmg.summarize(df, weights=WEIGHTS, check=True, min_cell=3).json)
        self.assertIn("<title>Ward &lt;B&gt;</title>", page)

    def test_a_report_replaces_the_file_only_when_complete(self):
        df = example_frame()
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "report.html"
            path.write_text("the report before")
            with self.assertRaises(ValueError):
                rehabcmg.report(df, path, weights="cmg,tier\n")
            self.assertEqual(path.read_text(), "the report before")
            self.assertEqual(os.listdir(folder), ["report.html"])
            # A write that fails leaves the report before, and no file beside it.
            with mock.patch("rehabcmg._summaries.os.fsync", side_effect=OSError(28, "No space")):
                with self.assertRaises(OSError):
                    rehabcmg.report(df, path)
            self.assertEqual(path.read_text(), "the report before")
            self.assertEqual(os.listdir(folder), ["report.html"])
            rehabcmg.report(df, str(path))
            self.assertTrue(path.read_text(encoding="utf-8").startswith("<!DOCTYPE html>"))
            self.assertEqual(os.listdir(folder), ["report.html"])


if __name__ == "__main__":
    unittest.main()
