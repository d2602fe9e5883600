"""group_xml() and group_xml_file(): XML assessments, and unusable documents."""

import array
import os
import sys
import tempfile
import unittest
from pathlib import Path

import rehabcmg
from rehabcmg._contract import InputKind, ReturnCode
from rehabcmg._results import unusable_text
from _support import EXAMPLES, captured_descriptor_1, example_records, record_as_xml


class XmlAssessments(unittest.TestCase):
    def test_document_groups_as_the_record_it_holds(self):
        for number, record in enumerate(example_records(), start=1):
            with self.subTest(line=number):
                document = record_as_xml(record)
                self.assertEqual(rehabcmg.group_xml(document), rehabcmg.group(record))

    def test_text_bytes_and_file_agree(self):
        with tempfile.TemporaryDirectory() as folder:
            for number, record in enumerate(example_records(), start=1):
                with self.subTest(line=number):
                    document = record_as_xml(record)
                    path = Path(folder) / f"assessment {number}.xml"
                    path.write_text(document, encoding="utf-8")
                    from_text = rehabcmg.group_xml(document)
                    self.assertEqual(rehabcmg.group_xml(document.encode("utf-8")), from_text)
                    self.assertEqual(rehabcmg.group_xml_file(path), from_text)
                    self.assertEqual(rehabcmg.group_xml_file(str(path)), from_text)
                    self.assertEqual(rehabcmg.group_xml_file(os.fsencode(path)), from_text)

    def test_bundled_xml_examples(self):
        cases = [("assessment.xml", "B0102", "70", 69), ("assessment_pair.xml", "D0702", "55", 77)]
        for name, result, motor, age in cases:
            path = EXAMPLES / name
            with self.subTest(name):
                g = rehabcmg.group_xml_file(path)
                self.assertEqual((g.return_code, g.result, g.motor_score, g.age),
                                 (0, result, motor, age))
                self.assertEqual(rehabcmg.group_xml(path.read_text(encoding="utf-8")), g)

    def test_bytes_like_documents(self):
        document = record_as_xml(example_records()[0]).encode("utf-8")
        expected = rehabcmg.group_xml(document)
        self.assertTrue(expected.ok)
        for value in (bytearray(document), memoryview(document), memoryview(document).cast("c")):
            with self.subTest(type=type(value).__name__):
                self.assertEqual(rehabcmg.group_xml(value), expected)

    def test_other_types_are_refused(self):
        # bytes(5) would be five NULs and bytes([60, 65, 62]) "<A>".
        document = record_as_xml(example_records()[0]).encode("utf-8")
        for label, value, error in (
            ("int", 5, TypeError),
            ("list of ints", [60, 65, 62], TypeError),
            ("None", None, TypeError),
            ("path", EXAMPLES / "assessment.xml", TypeError),
            ("memoryview of 2-byte items", memoryview(array.array("H", document * 2)), ValueError),
        ):
            with self.subTest(label):
                with captured_descriptor_1() as printed:
                    with self.assertRaises(error):
                        rehabcmg.group_xml(value)
                self.assertEqual(printed, [""])

    def test_other_paths_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "assessment.xml"
            path.write_text(record_as_xml(example_records()[0]), encoding="utf-8")
            for label, value, error in (
                ("int", 5, TypeError),
                ("None", None, TypeError),
                ("list", [str(path)], TypeError),
                ("bytearray", bytearray(os.fsencode(path)), TypeError),
                # The library would read the name up to the NUL: the file above.
                ("str with a NUL", str(path) + "\0.txt", ValueError),
                ("bytes with a NUL", os.fsencode(path) + b"\0.txt", ValueError),
            ):
                with self.subTest(label):
                    with captured_descriptor_1() as printed:
                        with self.assertRaises(error):
                            rehabcmg.group_xml_file(value)
                    self.assertEqual(printed, [""])


class UnusableDocuments(unittest.TestCase):
    """An unusable document: no output is written, and the library prints one line on
    file descriptor 1."""

    def assert_unusable(self, g):
        self.assertEqual(g.return_code, ReturnCode.UNUSABLE_XML)
        self.assertFalse(g.ok)
        self.assertIn("could not be parsed or loaded", g.message)
        # The library's message of an XML document (rehabcmg_row_message).
        self.assertEqual(g.message, f"{unusable_text(InputKind.XML)}; {g.detail}")
        self.assertEqual(
            (g.result, g.tier, g.cmg, g.motor_score, g.cognitive_score, g.age,
             g.grouper_version, g.library_version), (None,) * 8)

    def test_text_that_does_not_parse(self):
        # The parser's description is in `detail` and ends the message; nothing
        # is printed on the process's standard output.
        cases = [
            ("mismatched tags", "<ASSESSMENT><R6>19500302</R7></ASSESSMENT>", "XML_ERROR_MISMATCHED_ELEMENT"),
            ("empty text", "", "XML_ERROR_EMPTY_DOCUMENT"),
            ("not XML", "IRF-PAI   1", "XML_ERROR_PARSING_TEXT"),
            ("no assessment", "<OTHER/>", "the document has no top-level ASSESSMENT element"),
        ]
        for label, text, description in cases:
            with self.subTest(label):
                with captured_descriptor_1() as printed:
                    g = rehabcmg.group_xml(text)
                self.assert_unusable(g)
                self.assertEqual(printed[0], "")
                self.assertIn(description, g.detail)
                self.assertTrue(g.message.endswith("; " + g.detail), g.message)

    def test_file_that_cannot_be_loaded(self):
        with tempfile.TemporaryDirectory() as folder:
            broken = Path(folder) / "broken.xml"
            broken.write_text("<ASSESSMENT><R6>19500302</R7></ASSESSMENT>", encoding="utf-8")
            cases = (("missing", Path(folder) / "missing.xml", "XML_ERROR_FILE_NOT_FOUND"),
                     ("broken", broken, "XML_ERROR_MISMATCHED_ELEMENT"))
            for label, path, description in cases:
                with self.subTest(label):
                    with captured_descriptor_1() as printed:
                        g = rehabcmg.group_xml_file(path)
                    self.assert_unusable(g)
                    self.assertEqual(printed[0], "")
                    self.assertIn(description, g.detail)

    def test_grouped_documents_have_no_detail(self):
        g = rehabcmg.group_xml_file(EXAMPLES / "assessment.xml")
        self.assertTrue(g.ok)
        self.assertIsNone(g.detail)
        self.assertEqual(g.message, "")


if __name__ == "__main__":
    unittest.main()
