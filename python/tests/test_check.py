"""check(), check_xml() and group_frame(check=True, normalize_codes=True): what
the grouper probably reads otherwise than its writer meant, through the
library's check functions."""

import array
import unittest
from unittest import mock

import rehabcmg
from rehabcmg import _frames
from rehabcmg._contract import MAX_WARNINGS
from _support import EXAMPLES, FIELDS, example_records, record_as_xml
from test_frames import OUTPUTS, record_of, values_of

try:
    import numpy as np
    import pandas as pd
except ImportError:  # the package itself needs neither
    pd = None

PLACES = {name: (position, length) for name, position, length in FIELDS}


def put(record: str, item: str, value: str) -> str:
    """The record with `value` written over the item's field, blank-filled."""
    position, length = PLACES[item]
    return record[:position - 1] + value.ljust(length)[:length] + record[position - 1 + length:]


def summary(warnings) -> list:
    return [(w.kind, w.item, w.read, w.intended, w.tier_code) for w in warnings]


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records = example_records()
        cls.typical = cls.records[0]  # B0102, R24A "J38.01^^" its tier code

    def test_warnings_and_the_grouping_they_predict(self):
        # Each case: a change to the typical record, the warnings without and
        # with normalisation, and the result each way.
        t = self.typical
        cases = [
            ("mistyped tier code", put(t, "R24A", "j3801"),
             [("code form", "R24A", "j3801", "J38.01^^", True)], "A0102",
             [("code normalized", "R24A", "j3801", "J38.01^^", True)], "B0102"),
            ("code after a list that ends", put(put(t, "R24A", "^^^^^^^^"), "R24B", "J38.01^^"),
             [("code not read", "R24B", "", "", True)], "A0102",
             [("code not read", "R24B", "", "", True)], "A0102"),
            ("impairment group left-aligned", put(t, "R21A", "01.1"),
             [("impairment group", "R21A", ".1", "  01.1", False)], None,
             [("impairment group", "R21A", ".1", "  01.1", False)], None),
            ("clean", t, [], "B0102", [], "B0102"),
        ]
        for label, record, plain, plain_result, normalized, normalized_result in cases:
            with self.subTest(label):
                got = rehabcmg.check(record)
                self.assertEqual(summary(got), plain, [w.text for w in got])
                self.assertEqual(got.count, len(got))
                # Without normalisation a check groups as group() does.
                self.assertEqual(got.grouping, rehabcmg.group(record))
                if plain_result is not None:
                    self.assertEqual(got.grouping.result, plain_result)
                again = rehabcmg.check(record, normalize_codes=True)
                self.assertEqual(summary(again), normalized, [w.text for w in again])
                self.assertEqual(again.grouping.result,
                                 normalized_result or got.grouping.result)
        # The tier the warning named is the tier normalisation gives.
        w = rehabcmg.check(put(t, "R24A", "j3801"))[0]
        self.assertIn("(tier B)", w.text)
        self.assertEqual(w.value, "j3801")
        # Normalised, the record groups as the record holding the compared form.
        self.assertEqual(rehabcmg.check(put(t, "R24A", "j3801"), normalize_codes=True).grouping,
                         rehabcmg.group(put(t, "R24A", "J38.01^^")))

    def test_bundled_examples(self):
        # All clean but line 6, whose R24K the rule set of its discharge does
        # not read; the same through their XML documents.
        for line, record in enumerate(self.records, start=1):
            with self.subTest(line=line):
                got = rehabcmg.check(record)
                expected = [("code not read", "R24K")] if line == 6 else []
                self.assertEqual([(w.kind, w.item) for w in got], expected)
                document = record_as_xml(record)
                through_xml = rehabcmg.check_xml(document)
                self.assertEqual(through_xml, got)
                self.assertEqual(through_xml.grouping, rehabcmg.group_xml(document))

    def test_xml_items_not_read_as_meant(self):
        document = record_as_xml(self.typical)
        cases = [
            ("item name in lower case", document.replace("R24A>", "r24a>"),
             ("item name", "R24A", "J38.01^^", "R24A"), "A0102"),
            ("value too long", document.replace("<R40>", "<R24B>J38.4^^^^</R24B><R40>"),
             ("value too long", "R24B", "J38.4^^^^", ""), "B0102"),
        ]
        for label, text, expected, result in cases:
            with self.subTest(label):
                got = rehabcmg.check_xml(text)
                self.assertEqual([(w.kind, w.item, w.value, w.intended) for w in got], [expected])
                self.assertEqual(got.grouping, rehabcmg.group_xml(text))
                self.assertEqual(got.grouping.result, result)
                self.assertEqual(rehabcmg.check_xml(text.encode("utf-8")), got)

    def test_unusable_document_is_99_as_for_group_xml(self):
        for text in ("<ASSESSMENT>", "", "\ufeff\0<ASSESSMENT/>", b"\xff\xfe<\0A\0"):
            with self.subTest(text=text):
                got = rehabcmg.check_xml(text, normalize_codes=True)
                self.assertEqual((list(got), got.count), ([], 0))
                self.assertEqual(got.grouping, rehabcmg.group_xml(text))
                self.assertEqual(got.grouping.return_code, 99)
                self.assertTrue(got.grouping.detail)

    def test_documents_with_more_warnings_than_one_record_can_have(self):
        # Misnamed elements are warnings of their own, as many as there are.
        many = record_as_xml(self.typical).replace(
            "</ASSESSMENT>", "<gg0130a1>1</gg0130a1>" * 300 + "</ASSESSMENT>")
        everything = rehabcmg.check_xml(many, max_warnings=None)
        self.assertEqual((len(everything), everything.count), (300, 300))
        self.assertEqual({(w.kind, w.item) for w in everything}, {("item name", "GG0130A1")})
        self.assertEqual(rehabcmg.check_xml(many), everything)  # within the default
        cut = rehabcmg.check_xml(many, max_warnings=7)
        self.assertEqual((cut, cut.count), (everything[:7], 300))
        self.assertEqual(cut.grouping, everything.grouping)

    def test_hostile_values_give_printable_bounded_texts(self):
        long_value = "x" * 100000
        cases = [
            ("Latin-1 letter in a code", rehabcmg.check(put(self.typical, "R24A", "\xe93801"))),
            ("bytes that are no text", rehabcmg.check(
                put(self.typical, "R24A", "J3801").encode("latin-1").replace(b"J3801", b"\x80\x01\xff"))),
            ("megabyte-long value in XML", rehabcmg.check_xml(record_as_xml(self.typical).replace(
                "<R40>", f"<R24B>{long_value}</R24B><R40>"))),
            ("character outside Latin-1 in XML", rehabcmg.check_xml(
                record_as_xml(self.typical).replace("R24A>", "r24a>").replace("J38", "\u0416"))),
        ]
        for label, got in cases:
            with self.subTest(label):
                self.assertTrue(got, "no warning")
                for w in got:
                    for text in (w.kind, w.item, w.value, w.read, w.intended, w.text):
                        self.assertTrue(text.isascii() and text.isprintable(), text)
                        self.assertLess(len(text), 256)
        self.assertIn("\\xE9", rehabcmg.check(put(self.typical, "R24A", "\xe93801"))[0].value)

    def test_arguments(self):
        record = put(self.typical, "R24A", "j3801")
        # Whatever group() takes: bytes, a view of bytes, a record cut at a
        # NUL or longer than the positions read.
        same = [record.encode("latin-1"), bytearray(record, "latin-1"),
                memoryview(record.encode("latin-1")), record + "X" * 100000,
                record[:1000] + "\0" + "garbage"]
        self.assertEqual(rehabcmg.check(same[4]), rehabcmg.check(record[:1000]))
        for value in same[:4]:
            with self.subTest(type=type(value).__name__, length=len(value)):
                self.assertEqual(rehabcmg.check(value), rehabcmg.check(record))
        wrong = [
            (TypeError, lambda: rehabcmg.check(None)),
            (TypeError, lambda: rehabcmg.check(42)),
            (ValueError, lambda: rehabcmg.check(memoryview(array.array("H", b"  " * 1615)))),
            (TypeError, lambda: rehabcmg.check(record, normalize_codes="no")),
            (TypeError, lambda: rehabcmg.check(record, normalize_codes=1)),
            (TypeError, lambda: rehabcmg.check(record, True)),  # keyword only
            (TypeError, lambda: rehabcmg.check_xml(None)),
            (TypeError, lambda: rehabcmg.check_xml("<ASSESSMENT/>", max_warnings=2.0)),
            (ValueError, lambda: rehabcmg.check_xml("<ASSESSMENT/>", max_warnings=0)),
        ]
        for error, call in wrong:
            with self.subTest(error=error.__name__):
                with self.assertRaises(error):
                    call()

    def test_warning_is_a_frozen_value(self):
        w = rehabcmg.check(put(self.typical, "R24A", "j3801"))[0]
        self.assertIsInstance(w, rehabcmg.CheckWarning)
        with self.assertRaises(AttributeError):
            w.kind = "date"
        self.assertIs(type(w.tier_code), bool)
        # The builtin Warning is not shadowed by a star import.
        names = {}
        exec("from rehabcmg import *", names)
        self.assertNotIn("Warning", names)
        self.assertIn("CheckWarning", names)


def mistyped_table():
    """The example table read as text, with rows that each show some mistakes,
    and rows with so many that a chunk's warnings outrun MAX_WARNINGS."""
    df = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
    base = df.iloc[0].to_dict()  # B0102
    weighted = df.iloc[2].to_dict()  # discharged before 2019-10-01
    rows = []
    for i in range(60):
        row = dict(base if i % 2 else weighted, stay_id=f"extra-{i}")
        if i % 3 == 0:
            row["R24A"] = "j3801"
        if i % 4 == 0:
            row["R24B"], row["R24C"] = "XYZ!", "i10"
        if i % 5 == 0:
            row["R6"] = "19500230"
        if i % 3 == 1:  # every code mistyped, codes past the list, scores unknown
            for letter in "BCDEFGHIJ":
                row[f"R24{letter}"] = "k5660"
            for letter in "KLMNOP":
                row[f"R24{letter}"] = "J38.01"
            for item in ("GG0130A1", "GG0130B1", "GG0170B1", "GG0170C1", "R39AA", "R39BA"):
                row[item] = "8"
        rows.append(row)
    return pd.concat([df, pd.DataFrame(rows)], ignore_index=True)


@unittest.skipIf(pd is None, "pandas and numpy are not installed for this interpreter")
class CheckFrame(unittest.TestCase):
    def expected(self, frame, normalize_codes):
        """What check() gives for the record of each row of the frame, and how
        many warnings each row has."""
        out, counts = [], []
        for row in frame.fillna("").to_dict("records"):
            values = {item: str(row[item]).strip(" ") for item in rehabcmg.ITEMS if item in row}
            got = rehabcmg.check(record_of(values), normalize_codes=normalize_codes)
            out.append((got.grouping.return_code, got.grouping.result.strip() or None,
                        "; ".join(w.text for w in got)))
            counts.append(got.count)
        return out, counts

    def shown(self, out):
        return [(int(code), None if pd.isna(result) else result, warnings)
                for code, result, warnings in zip(out["return_code"], out["result"],
                                                  out["warnings"])]

    def test_rows_as_check_gives_them_across_resumed_calls(self):
        frame = mistyped_table()
        chunk_size = 16
        for normalize_codes in (False, True):
            expected, per_row = self.expected(frame, normalize_codes)
            # The fixture is as meant: the chunks of the added rows have more
            # warnings than one call has room for, so calls stop and resume
            # inside them.
            per_chunk = [sum(per_row[i:i + chunk_size]) for i in range(0, len(per_row), chunk_size)]
            self.assertEqual([n > MAX_WARNINGS for n in per_chunk],
                             [False, True, True, True, False], per_chunk)
            self.assertGreater(len({result for _, result, _ in expected}), 5)
            for threads in (1, 2):
                with self.subTest(normalize_codes=normalize_codes, threads=threads):
                    with mock.patch.object(_frames, "WARNING_BUFFER_LIMIT", 1):
                        out = rehabcmg.group_frame(frame, keep="stay_id", threads=threads,
                                                   chunk_size=chunk_size, check=True,
                                                   normalize_codes=normalize_codes)
                    self.assertEqual(self.shown(out), expected)
                    self.assertEqual(list(out.columns), ["stay_id"] + OUTPUTS + ["warnings"])
                    # One call per chunk with the default room: the same frame.
                    pd.testing.assert_frame_equal(
                        rehabcmg.group_frame(frame, keep="stay_id", normalize_codes=normalize_codes,
                                             check=True), out)
        # Normalised, a code is said to have been grouped in its compared
        # form, no longer to be compared as written.
        texts = rehabcmg.group_frame(frame, normalize_codes=True)["warnings"]
        self.assertTrue(any('was grouped as "J38.01^^"' in text for text in texts))
        self.assertFalse(any("is compared as" in text for text in texts))
        texts = rehabcmg.group_frame(frame, check=True)["warnings"]
        self.assertTrue(any("is compared as" in text for text in texts))

    def test_check_changes_nothing_but_the_added_column(self):
        frame = mistyped_table()
        frame.loc[5, "GG0130A1"] = 5.5  # not a whole number: 99
        frame.loc[6, "R24A"] = "J38.01^^^"  # too long: 99
        plain = rehabcmg.group_frame(frame, keep="stay_id", chunk_size=7, threads=2)
        checked = rehabcmg.group_frame(frame, keep="stay_id", chunk_size=7, threads=2, check=True)
        pd.testing.assert_frame_equal(checked.drop(columns="warnings"), plain)
        self.assertNotEqual(set(checked["warnings"]), {""})
        normalized = rehabcmg.group_frame(frame, normalize_codes=True)
        changed = (normalized["result"].astype(object).fillna("")
                   != plain["result"].astype(object).fillna(""))
        self.assertTrue(changed.any())
        # Only rows whose warnings named a normalised tier code changed result.
        for row in np.flatnonzero(changed.to_numpy()):
            self.assertIn("was grouped as", normalized["warnings"][row])

    def test_rows_of_99_have_no_warnings(self):
        df = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str).head(4)
        df["R24B"] = "j3801"  # a warning in every row that is checked
        df.loc[1, "GG0130A1"] = 5.5  # not a whole number: 99
        df.loc[2, "R21A"] = "04.22111"  # too long: 99
        out = rehabcmg.group_frame(df, check=True, normalize_codes=True)
        self.assertEqual(out["return_code"].tolist(), [0, 99, 99, 0])
        self.assertEqual([bool(text) for text in out["warnings"]], [True, False, False, True])
        self.assertIn("GG0130A1 value 5.5", out["message"][1])
        twice = df.copy()
        twice.insert(0, "R24B", "J38.01", allow_duplicates=True)  # every row 99
        with self.assertWarnsRegex(rehabcmg.ColumnNameWarning, "the item R24B"):
            out = rehabcmg.group_frame(twice, check=True)
        self.assertEqual((set(out["return_code"]), set(out["warnings"])), ({99}, {""}))

    def test_empty_frame(self):
        out = rehabcmg.group_frame(pd.DataFrame({"R21A": pd.Series([], dtype=object)}), check=True)
        self.assertEqual((len(out), list(out.columns)), (0, OUTPUTS + ["warnings"]))
        # A frame without any column is refused as a frame without items is.
        with self.assertRaisesRegex(ValueError, "^no column names an IRF-PAI item"):
            rehabcmg.group_frame(pd.DataFrame(), check=True)

    def test_arguments(self):
        frame = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str)
        cases = [
            (ValueError, "explain", dict(check=True, explain=True)),
            (ValueError, "explain", dict(normalize_codes=True, explain=True)),
            (TypeError, "check", dict(check="yes")),
            (TypeError, "normalize_codes", dict(normalize_codes=None)),
            (ValueError, "'warnings'", dict(check=True, keep="warnings")),
            (ValueError, "'ric'", dict(explain=True, keep="ric")),
        ]
        for error, words, arguments in cases:
            with self.subTest(**{k: str(v) for k, v in arguments.items()}):
                with self.assertRaisesRegex(error, words):
                    rehabcmg.group_frame(frame.assign(warnings="w", ric="r"), **arguments)
        # A column named warnings is kept when no check adds one.
        out = rehabcmg.group_frame(frame.assign(warnings="w"), keep="warnings")
        self.assertEqual(set(out["warnings"]), {"w"})


if __name__ == "__main__":
    unittest.main()
