"""Decoding rehabcmg_result structures into Groupings, without the library."""

import ctypes
import unittest

from rehabcmg import Grouping
from rehabcmg._contract import ReturnCode
from rehabcmg._library import ResultStruct
from rehabcmg._results import ROW_SIZE, decode_call, decode_rows


def result_row(code, cognitive, age, result, motor, grouper, library_version):
    """One rehabcmg_result with its text arrays filled byte for byte (NULs and
    whatever follows them included)."""
    row = ResultStruct(code, cognitive, age)
    for name, raw in (("result", result), ("motor_score", motor),
                      ("grouper_version", grouper), ("library_version", library_version)):
        field = getattr(ResultStruct, name)
        assert len(raw) == field.size, name
        ctypes.memmove(ctypes.addressof(row) + field.offset, raw, len(raw))
    return row


class DecodeRows(unittest.TestCase):
    def test_rows_in_order(self):
        cases = [
            ("grouped, before 2019-10-01",
             result_row(0, 17, 69, b"B0102\0", b"52.3\0\0\0", b"3.10\0", b"4.00\0"),
             Grouping(0, "B0102", "B", "0102", "52.3", 17, 69, "3.10", "4.00")),
            # Only the text up to its NUL is written; the bytes after it are
            # whatever was there before (these are from a batch call) and are
            # not read.
            ("bytes after the NUL",
             result_row(0, 0, 70, b"D0702\0", b"70\x000\x00\x1f\xf2", b"4.00\0", b"4.00\0"),
             Grouping(0, "D0702", "D", "0702", "70", 0, 70, "4.00", "4.00")),
            ("not grouped, no band",
             result_row(ReturnCode.DISCHARGE_TOO_EARLY, 0, 0, b"     \0", b" 0.0\0\0\0",
                        b"    \0", b"4.00\0"),
             Grouping(ReturnCode.DISCHARGE_TOO_EARLY, "     ", None, None, " 0.0", 0, 0, "    ",
                      "4.00")),
            # Every text as long as its array allows, and integers at the ends of
            # their range: a field read at a wrong offset or size shows here.
            ("full width",
             result_row(-2**31, 2**31 - 1, -1, b"C1234\0", b"123.45\0", b"9.99\0", b"\xe9xyz\0"),
             Grouping(-2**31, "C1234", "C", "1234", "123.45", 2**31 - 1, -1, "9.99", "\xe9xyz")),
        ]
        rows = (ResultStruct * len(cases))(*(row for _, row, _ in cases))
        self.assertEqual(ctypes.sizeof(rows), len(cases) * ROW_SIZE)
        decoded = decode_rows(bytes(rows))
        self.assertEqual(len(decoded), len(cases))
        for (label, _, expected), got in zip(cases, decoded):
            with self.subTest(label):
                self.assertEqual(got, expected)
                self.assertIs(type(got.return_code), int)


class DecodeCall(unittest.TestCase):
    def test_unusable_document_keeps_only_its_code(self):
        # The structure is not written for an unusable document; whatever it
        # holds is not read.
        row = result_row(0, 5, 80, b"B0102\0", b"70\0\0\0\0\0", b"4.00\0", b"4.00\0")
        self.assertEqual(decode_call(row, ReturnCode.UNUSABLE_XML),
                         Grouping(ReturnCode.UNUSABLE_XML, *[None] * 8))
        self.assertEqual(decode_call(row, ReturnCode.GROUPED),
                         Grouping(0, "B0102", "B", "0102", "70", 5, 80, "4.00", "4.00"))


if __name__ == "__main__":
    unittest.main()
