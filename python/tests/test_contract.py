"""The C interface: rehabcmg._contract (macros and enums), the ctypes
structures and the ctypes prototypes of every function, against the public
header they mirror. A macro, enum, structure or function added to the header
fails these tests until the package declares it."""

import ctypes
import re
import unittest
from pathlib import Path

from rehabcmg import _contract
from rehabcmg._contract import ReturnCode
from rehabcmg._library import (
    _PROTOTYPES,
    ColumnMatchStruct,
    ColumnStruct,
    ExplanationStruct,
    ItemStruct,
    ResultStruct,
    RuleSetStruct,
    TypedColumnStruct,
    WarningStruct,
)

HEADER = Path(__file__).resolve().parent / ".." / ".." / "include" / "rehabcmg" / "rehabcmg.h"

# Macros with a value that is not a number of the interface.
NOT_NUMBERS = {"EXPORT"}

# Each enum of the header and the IntEnum that mirrors it.
ENUMS = {
    "rehabcmg_return_code": _contract.ReturnCode,
    "rehabcmg_item_kind": _contract.ItemKind,
    "rehabcmg_column_status": _contract.ColumnStatus,
    "rehabcmg_cell_type": _contract.CellType,
    "rehabcmg_missing_marker": _contract.MissingMarker,
    "rehabcmg_input_kind": _contract.InputKind,
}

# Each structure of the header and the ctypes structure that mirrors it.
STRUCTURES = {
    "rehabcmg_result": ResultStruct,
    "rehabcmg_column": ColumnStruct,
    "rehabcmg_explanation": ExplanationStruct,
    "rehabcmg_warning": WarningStruct,
    "rehabcmg_item": ItemStruct,
    "rehabcmg_rule_set": RuleSetStruct,
    "rehabcmg_column_match": ColumnMatchStruct,
    "rehabcmg_typed_column": TypedColumnStruct,
}

# The C types of members and arguments: (size, alignment) and the ctypes
# type that stands for them.
SCALARS = {"int64_t": ((8, 8), ctypes.c_int64), "int32_t": ((4, 4), ctypes.c_int32),
           "uint32_t": ((4, 4), ctypes.c_uint32), "size_t": ((8, 8), ctypes.c_size_t),
           "char": ((1, 1), ctypes.c_char)}
POINTER = (ctypes.sizeof(ctypes.c_void_p), ctypes.alignment(ctypes.c_void_p))
DECLARATION = re.compile(
    r"(const\s+)?(\w+)\s*((?:\*\s*(?:const\b\s*)?)*)(\w+)((?:\s*\[\s*\w+\s*\])*)")


def pointer_fits(c_type: str, stars: int, kind) -> bool:
    """Whether a ctypes type stands for a C pointer to `c_type` (`stars`
    levels of pointers): an untyped address, a C string for char *, or a
    pointer to the ctypes type of the pointee."""
    if kind is ctypes.c_void_p:
        return True
    if c_type == "char" and stars == 1:
        return kind is ctypes.c_char_p
    if not (isinstance(kind, type) and issubclass(kind, ctypes._Pointer)):
        return False
    pointee = kind._type_
    if stars > 1:
        return pointer_fits(c_type, stars - 1, pointee)
    if c_type in STRUCTURES:
        return pointee is STRUCTURES[c_type]
    return pointee is SCALARS[c_type][1]


def fits(c_type: str, stars: int, kind) -> bool:
    if stars:
        return pointer_fits(c_type, stars, kind)
    if c_type == "void":  # a function that returns nothing
        return kind is None
    return kind is SCALARS[c_type][1]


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

    def test_every_enum(self):
        found = dict(re.findall(r"enum\s+(\w+)\s*\{(.*?)\}", self.code, re.S))
        self.assertEqual(set(found), set(ENUMS))
        for c_name, body in found.items():
            with self.subTest(c_name):
                entries = dict(re.findall(r"REHABCMG_(\w+)\s*=\s*(\d+)", body))
                self.assertEqual(len(entries), body.count(",") + 1, "an enumerator without value")
                # The names without their common prefix (CELLS_, ITEM_, ...).
                prefix = re.match(r"[A-Z0-9]*_?", min(entries)).group()
                if not all(name.startswith(prefix) for name in entries):
                    prefix = ""
                module = ENUMS[c_name]
                self.assertEqual({name[len(prefix):]: int(v) for name, v in entries.items()},
                                 {name: int(member) for name, member in module.__members__.items()})

    def test_every_function(self):
        declared = re.findall(r"^[ \t]*REHABCMG_EXPORT\s+([^(;]*?)\(([^)]*)\)\s*;", self.code,
                              re.M)
        names = []
        for head, arguments in declared:
            match = DECLARATION.fullmatch(head.strip())
            self.assertIsNotNone(match, f"a declaration of an unexpected form: {head!r}")
            _, c_type, stars, name, _ = match.groups()
            names.append(name)
            with self.subTest(name):
                self.assertIn(name, _PROTOTYPES, "no ctypes prototype")
                restype, argtypes = _PROTOTYPES[name]
                self.assertTrue(fits(c_type, stars.count("*"), restype),
                                f"returns {c_type} {stars}, declared {restype}")
                parameters = [] if arguments.strip() == "void" else arguments.split(",")
                self.assertEqual(len(argtypes), len(parameters))
                for parameter, kind in zip(parameters, argtypes):
                    match = DECLARATION.fullmatch(parameter.strip())
                    self.assertIsNotNone(match, f"a parameter of an unexpected form: {parameter!r}")
                    _, c_type, stars, argument, _ = match.groups()
                    self.assertTrue(fits(c_type, stars.count("*"), kind),
                                    f"{argument}: {c_type} {stars}, declared {kind}")
        self.assertEqual(sorted(names), sorted(_PROTOTYPES))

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
        found = dict(re.findall(r"typedef\s+struct\s+(\w+)\s*\{(.*?)\}", self.code, re.S))
        self.assertEqual(set(found), set(STRUCTURES))
        for c_name, body in found.items():
            structure = STRUCTURES[c_name]
            with self.subTest(c_name):
                offset, widest, layout = 0, 1, []
                kinds = dict(structure._fields_)
                for member in filter(None, map(str.strip, body.split(";"))):
                    match = DECLARATION.fullmatch(member)
                    self.assertIsNotNone(match, f"a member of an unexpected form: {member!r}")
                    _, c_type, stars, name, dimensions = match.groups()
                    stars = stars.count("*")
                    size, alignment = POINTER if stars else SCALARS[c_type][0]
                    kind = kinds.get(name)
                    for dimension in re.findall(r"\[\s*(\w+)\s*\]", dimensions):
                        size *= (int(dimension) if dimension.isdigit()
                                 else getattr(_contract, dimension.removeprefix("REHABCMG_")))
                        kind = getattr(kind, "_type_", None)
                    self.assertTrue(fits(c_type, stars, kind), f"{name}: {c_type}, declared {kind}")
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
