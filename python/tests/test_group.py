"""group(): one fixed-width record through CMG_400."""

import array
import ctypes
import dataclasses
import unittest

import rehabcmg
from rehabcmg import RECORD_LENGTH
from rehabcmg._contract import ReturnCode
from _support import as_output_line, example_records, expected_lines


class ExampleRecords(unittest.TestCase):
    def test_outputs_match_the_c_host(self):
        # examples/expected_output.txt is what the C host prints for the same
        # records; every output field takes part in the line.
        records = example_records()
        expected = expected_lines()
        self.assertEqual(len(records), len(expected))
        for number, (record, line) in enumerate(zip(records, expected), start=1):
            with self.subTest(line=number):
                self.assertEqual(as_output_line(number, rehabcmg.group(record)), line)

    def test_str_and_bytes_give_the_same_grouping(self):
        for number, record in enumerate(example_records(), start=1):
            with self.subTest(line=number):
                from_str = rehabcmg.group(record)
                self.assertEqual(rehabcmg.group(record.encode("ascii")), from_str)
                self.assertEqual(rehabcmg.group(bytearray(record, "ascii")), from_str)
                self.assertEqual(rehabcmg.group(memoryview(record.encode("ascii"))), from_str)

    def test_grouped_record_fields(self):
        g = rehabcmg.group(example_records()[0])
        self.assertEqual(
            g, rehabcmg.Grouping(return_code=0, result="B0102", tier="B", cmg="0102",
                                 motor_score="70", cognitive_score=0, age=69,
                                 grouper_version="4.00", library_version="4.00"))
        self.assertTrue(g.ok)
        # The library's message of a grouped record: nothing to add.
        self.assertEqual(g.message, "")
        self.assertEqual(hash(g), hash(dataclasses.replace(g)))
        with self.assertRaises(dataclasses.FrozenInstanceError):
            g.result = "A0101"

    def test_records_that_are_not_grouped(self):
        records = example_records()
        cases = [
            ("line 8", records[7], ReturnCode.NOT_IRF_PAI,
             "assessment system code is not IRF-PAI", 0),
            ("line 9", records[8], ReturnCode.IMPAIRMENT_GROUP_UNKNOWN,
             "impairment group not in the RIC table", 69),
            ("line 10", records[9], ReturnCode.AGE_ABOVE_140, "age at admission above 140", 141),
            ("transaction type 3", records[0][:10] + "3" + records[0][11:],
             ReturnCode.TRANSACTION_TYPE_3, "transaction type is 3", 0),
            ("empty record", "", ReturnCode.NOT_IRF_PAI,
             "assessment system code is not IRF-PAI", 0),
        ]
        for label, record, code, message, age in cases:
            with self.subTest(label):
                g = rehabcmg.group(record)
                self.assertEqual(g.return_code, code)
                self.assertFalse(g.ok)
                self.assertEqual(g.message, message)
                self.assertEqual((g.result, g.tier, g.cmg, g.motor_score, g.cognitive_score),
                                 ("     ", None, None, " 0.0", 0))
                self.assertEqual(g.age, age)
                self.assertEqual(g.library_version, "4.00")

    def test_describe_names_every_code(self):
        for code in ReturnCode:
            with self.subTest(code=code.name):
                self.assertNotIn("unknown", rehabcmg.describe(code))
        self.assertEqual(rehabcmg.describe(4), "unknown return code")

    def test_describe_beyond_the_range_of_a_c_int(self):
        # The C function takes an int32_t: 2**32 must not come out as 0, "grouped".
        for code in (2**32, 2**32 + ReturnCode.IMPAIRMENT_GROUP_UNKNOWN, 2**31, -2**31 - 1,
                     -2**32, 10**30):
            with self.subTest(code=code):
                self.assertEqual(rehabcmg.describe(code), "unknown return code")
        for edge in (2**31 - 1, -2**31):
            with self.subTest(code=edge):
                self.assertEqual(rehabcmg.describe(edge), "unknown return code")
        for value in (1.0, "0", None):
            with self.subTest(value=value):
                with self.assertRaises(TypeError):
                    rehabcmg.describe(value)

    def test_other_types_are_refused(self):
        for value in (None, 42, ["IRF-PAI"]):
            with self.subTest(type=type(value).__name__):
                with self.assertRaises(TypeError):
                    rehabcmg.group(value)

    def test_a_memoryview_must_be_of_single_bytes(self):
        record = example_records()[0].encode("ascii")

        class Empty(ctypes.Structure):
            _fields_ = []

        for label, view in (
            ("2-byte items", memoryview(array.array("H", record * 2))),
            ("items of no bytes", memoryview((Empty * RECORD_LENGTH)())),
            ("two dimensions", memoryview(record * 2).cast("B", (RECORD_LENGTH, 2))),
        ):
            with self.subTest(label):
                with self.assertRaisesRegex(ValueError, "memoryview .* single bytes"):
                    rehabcmg.group(view)
        # Single bytes are taken whatever their format or stride.
        interleaved = bytes(b for pair in zip(record, b"x" * len(record)) for b in pair)
        for label, view in (("format c", memoryview(record).cast("c")),
                            ("every second byte", memoryview(interleaved)[::2])):
            with self.subTest(label):
                self.assertEqual(rehabcmg.group(view), rehabcmg.group(record))

    def test_a_str_subclass_is_grouped_by_its_characters(self):
        record = example_records()[0]

        class Odd(str):
            def __len__(self):
                return 3

            def encode(self, *args, **kwargs):
                return b"IRF-PAI   3"

        self.assertEqual(rehabcmg.group(Odd(record)), rehabcmg.group(record))


class RecordLength(unittest.TestCase):
    """A record reads as blank from its end on, and nothing past RECORD_LENGTH."""

    def setUp(self):
        self.record = example_records()[0]  # Section GG era: every field counts

    def test_short_record_reads_as_blank_padded(self):
        for length in (0, 11, 700, 1000, 1004, 1300, 1500, RECORD_LENGTH - 1):
            with self.subTest(length=length):
                short = self.record[:length]
                self.assertEqual(rehabcmg.group(short), rehabcmg.group(short.ljust(RECORD_LENGTH)))
        # The cuts matter: the discharge date ends at 1003, H0400 is the last
        # position read.
        self.assertEqual(rehabcmg.group(self.record[:1000]).return_code,
                         ReturnCode.DISCHARGE_TOO_EARLY)
        self.assertNotEqual(rehabcmg.group(self.record[:RECORD_LENGTH - 1]).motor_score,
                            rehabcmg.group(self.record).motor_score)

    def test_record_ends_at_a_nul(self):
        for cut in (700, 1003, RECORD_LENGTH - 1):
            with self.subTest(cut=cut):
                cut_record = self.record[:cut] + "\0" + self.record[cut + 1:]
                self.assertEqual(rehabcmg.group(cut_record),
                                 rehabcmg.group(self.record[:cut].ljust(RECORD_LENGTH)))

    def test_characters_past_the_record_length_are_not_read(self):
        self.assertEqual(rehabcmg.group(self.record + "ZZZ9" * 100), rehabcmg.group(self.record))

    def test_a_str_keeps_one_position_per_character(self):
        # A character outside Latin-1 in an unread position (the patient's
        # name, say) must not shift the fields after it.
        for character in ("é", "€", "𝔄"):
            with self.subTest(character=character):
                record = self.record[:100] + character + self.record[101:]
                self.assertEqual(rehabcmg.group(record), rehabcmg.group(self.record))


if __name__ == "__main__":
    unittest.main()
