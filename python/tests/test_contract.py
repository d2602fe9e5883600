"""The numbers of the C interface: rehabcmg._contract and the ctypes result
structure against the public header they mirror."""

import ctypes
import re
import unittest
from pathlib import Path

from rehabcmg import _contract
from rehabcmg._contract import ReturnCode
from rehabcmg._library import ExplanationStruct, ResultStruct, WarningStruct

HEADER = Path(__file__).resolve().parent / ".." / ".." / "include" / "rehabcmg" / "rehabcmg.h"

# Macros with a value that is not a number of the interface.
NOT_NUMBERS = {"EXPORT"}


def header_code() -> str:
    """The header without its comments (which name the codes in prose)."""
    text = HEADER.read_text(encoding="utf-8")
    return re.sub(r"//[^\n]*", "", re.sub(r"/\*.*?\*/", " ", text, flags=re.S))


@unittest.skipUnless(HEADER.is_file(),
                     "no C header at ../../include/rehabcmg/rehabcmg.h from the tests "
                     "folder, as with an installed package")
class AgreesWithTheHeader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.code = header_code()

    def test_every_macro(self):
        defined = dict(re.findall(r"^[ \t]*#[ \t]*define[ \t]+REHABCMG_(\w+)[ \t]+(\S.*?)[ \t]*$",
                                  self.code, re.M))
        numbers = {name: int(value) for name, value in defined.items()
                   if re.fullmatch(r"\d+", value)}
        self.assertEqual(set(defined) - set(numbers), NOT_NUMBERS)
        in_module = {name: value for name, value in vars(_contract).items()
                     if name.isupper() and type(value) is int}
        self.assertEqual(set(numbers), set(in_module))
        for name, value in numbers.items():
            with self.subTest(name):
                self.assertEqual(in_module[name], value)

    def test_every_return_code(self):
        body = re.search(r"enum\s+rehabcmg_return_code\s*\{(.*?)\}", self.code, re.S)
        self.assertIsNotNone(body, "enum rehabcmg_return_code not found")
        entries = [entry.strip() for entry in body.group(1).split(",") if entry.strip()]
        codes = {}
        for entry in entries:
            match = re.fullmatch(r"REHABCMG_(\w+)\s*=\s*(\d+)", entry)
            self.assertIsNotNone(match, f"an enumerator without its value: {entry!r}")
            codes[match.group(1)] = int(match.group(2))
        self.assertEqual(set(codes), set(ReturnCode.__members__))
        for name, value in codes.items():
            with self.subTest(name):
                self.assertEqual(ReturnCode[name], value)

    def test_result_structure(self):
        body = re.search(r"typedef\s+struct\s+rehabcmg_result\s*\{(.*?)\}", self.code, re.S)
        self.assertIsNotNone(body, "struct rehabcmg_result not found")
        members = [member.strip() for member in body.group(1).split(";") if member.strip()]
        declared = []
        for member in members:
            match = re.fullmatch(r"(int32_t|char)\s+(\w+)(?:\s*\[\s*REHABCMG_(\w+)\s*\])?", member)
            self.assertIsNotNone(match, f"a member of an unexpected form: {member!r}")
            declared.append(match.groups())
        self.assertEqual([name for _, name, _ in declared],
                         [name for name, _ in ResultStruct._fields_])
        for (c_type, name, size), (_, kind) in zip(declared, ResultStruct._fields_):
            with self.subTest(name):
                if c_type == "int32_t":
                    self.assertIsNone(size)
                    self.assertIs(kind, ctypes.c_int32)
                else:
                    self.assertIsNotNone(size, f"char {name} is not an array")
                    self.assertIs(kind._type_, ctypes.c_char)
                    self.assertEqual(kind._length_, getattr(_contract, size))

    def test_structure_layouts(self):
        # Each structure's members, types and array sizes as the header
        # declares them, laid out by the C rules for these types (each member
        # at the next multiple of its alignment, the whole rounded up to the
        # largest alignment), against the offsets and sizes ctypes uses.
        c_types = {"int64_t": (8, 8), "int32_t": (4, 4), "char": (1, 1)}
        for structure in (ResultStruct, ExplanationStruct, WarningStruct):
            c_name = {ResultStruct: "rehabcmg_result", ExplanationStruct: "rehabcmg_explanation",
                      WarningStruct: "rehabcmg_warning"}[structure]
            with self.subTest(c_name):
                body = re.search(rf"typedef\s+struct\s+{c_name}\s*\{{(.*?)\}}", self.code, re.S)
                self.assertIsNotNone(body, f"struct {c_name} not found")
                offset, widest, layout = 0, 1, []
                for member in filter(None, map(str.strip, body.group(1).split(";"))):
                    match = re.fullmatch(r"(\w+)\s+(\w+)((?:\s*\[\s*\w+\s*\])*)", member)
                    self.assertIsNotNone(match, f"a member of an unexpected form: {member!r}")
                    c_type, name, dimensions = match.groups()
                    size, alignment = c_types[c_type]
                    for dimension in re.findall(r"\[\s*(\w+)\s*\]", dimensions):
                        size *= (int(dimension) if dimension.isdigit()
                                 else getattr(_contract, dimension.removeprefix("REHABCMG_")))
                    offset = -(-offset // alignment) * alignment
                    layout.append((name, offset, size))
                    offset += size
                    widest = max(widest, alignment)
                self.assertEqual(
                    [(name, getattr(structure, name).offset, getattr(structure, name).size)
                     for name, _ in structure._fields_], layout)
                self.assertEqual(ctypes.sizeof(structure), -(-offset // widest) * widest)
        self.assertEqual(ctypes.sizeof(WarningStruct), 400)


if __name__ == "__main__":
    unittest.main()
