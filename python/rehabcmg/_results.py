"""The outputs of a grouping as Python values: Grouping, and the decoding of
the library's rehabcmg_result structures into Groupings."""

from __future__ import annotations

import ctypes
import functools
import operator
import struct
from dataclasses import dataclass, field, fields
from typing import List, Optional

from rehabcmg._contract import MESSAGE_SIZE, InputKind, ReturnCode
from rehabcmg._library import ResultStruct, library


# The return codes the C function can be asked about: it takes an int32_t.
_INT32 = range(-2**31, 2**31)
# A number that is none of the codes, which are 0 and up.
_NOT_A_CODE = min(ReturnCode) - 1


@functools.lru_cache(maxsize=128)
def describe(return_code: int) -> str:
    """What a return code means, in words, e.g. "impairment group not in the RIC
    table" for 9: the library's own wording (rehabcmg_return_code_text), the
    same as in the rehabcmg command's message column.

    Any int is taken: one that is none of the codes, however large, is
    "unknown return code". Raises TypeError for a value that is not an int.
    """
    return library().rehabcmg_return_code_text(_code_for_c(return_code)).decode("ascii")


#: Room for any message of rehabcmg_row_message.
ROW_MESSAGE_SIZE = MESSAGE_SIZE + 128


def _code_for_c(return_code: int) -> int:
    """A return code as the C functions take it (int32_t): a number outside
    that range is none of the codes."""
    number = operator.index(return_code)
    return number if number in _INT32 else _NOT_A_CODE


def row_message(input_kind: int, return_code: int, result=None,
                detail: Optional[str] = None) -> str:
    """The message of one grouped assessment, in the words every host shows
    (rehabcmg_row_message): for 99, what could not be used by the kind of
    input, then "; " and `detail`; for the other codes the code in words;
    for a grouped assessment "" or what is worth knowing of its group.
    `result` is a ResultStruct, or the address of one (an int), or None."""
    message = ctypes.create_string_buffer(ROW_MESSAGE_SIZE)
    raw = None if detail is None else detail.encode("utf-8", "surrogateescape")
    if isinstance(result, ResultStruct):
        result = ctypes.addressof(result)
    length = library().rehabcmg_row_message(int(input_kind), _code_for_c(return_code), result,
                                            raw, message, ROW_MESSAGE_SIZE)
    if length < 0:
        raise ValueError(f"{input_kind!r} is no kind of input")
    return message.value.decode("utf-8", "replace")


def unusable_text(input_kind: int) -> str:
    """What the message of a 99 says first for a kind of input, e.g. "table
    row could not be used" (rehabcmg_unusable_text)."""
    text = library().rehabcmg_unusable_text(int(input_kind))
    if text is None:
        raise ValueError(f"{input_kind!r} is no kind of input")
    return text.decode("utf-8")


@functools.lru_cache(maxsize=1024)
def _grouping_message(input_kind: int, return_code: int, result: Optional[str],
                      grouper_version: Optional[str], detail: Optional[str]) -> str:
    out = ResultStruct()
    if result is not None:
        out.result = result.encode("latin-1", "replace")
    if grouper_version is not None:
        out.grouper_version = grouper_version.encode("latin-1", "replace")
    return row_message(input_kind, return_code, out, detail)


@dataclass(frozen=True, slots=True)
class Grouping:
    """The outputs of grouping one assessment.

    The texts are as the library writes them: `result` is the tier letter and
    the CMG ("B0102"), five blanks when the record was not grouped;
    `motor_score` is "52.3" for discharges before 2019-10-01, "70" from then
    on, and " 0.0" when not grouped; `grouper_version` is the rule set of the
    discharge date, four blanks when the date lies in no band; `library_version`
    is always "4.00". `tier` and `cmg` split `result` for a grouped record and
    are None otherwise. For an input that could not be used (return code 99:
    an XML document that could not be parsed or loaded, or items the library
    could not use) the library writes no output: every field but
    `return_code` and `detail` is None, and `detail` says what was wrong (the
    XML parser's description, or which item and value); it is None
    otherwise.
    `input_kind` says what the assessment was given as (an InputKind: RECORD,
    XML or ITEMS), which `message` names when it could not be used; it is
    left out of the repr and of comparisons.
    """

    return_code: int
    result: Optional[str]
    tier: Optional[str]
    cmg: Optional[str]
    motor_score: Optional[str]
    cognitive_score: Optional[int]
    age: Optional[int]
    grouper_version: Optional[str]
    library_version: Optional[str]
    detail: Optional[str] = None
    input_kind: int = field(default=InputKind.RECORD, repr=False, compare=False)

    @property
    def ok(self) -> bool:
        """True when the record was grouped (return code 0)."""
        return self.return_code == ReturnCode.GROUPED

    @property
    def message(self) -> str:
        """The message every host shows for this assessment, in the library's
        words (rehabcmg_row_message with `input_kind`): "" for a grouped
        assessment, unless its group is worth a word ("grouped, but no CMG row
        matches the scores and age"); the return code in words otherwise
        ("impairment group not in the RIC table"); for 99 what could not be
        used ("XML document could not be parsed or loaded or has no ASSESSMENT
        element"), then "; " and `detail`."""
        return _grouping_message(int(self.input_kind), self.return_code, self.result,
                                 self.grouper_version, self.detail)


# The fields of rehabcmg_result in the order decode_rows unpacks them.
_UNPACKED = ("return_code", "cognitive_score", "age",
             "result", "motor_score", "grouper_version", "library_version")


def _row_layout() -> struct.Struct:
    """One rehabcmg_result as a struct format, read off ResultStruct: every
    field at its offset and of its size, the compiler's padding skipped, and
    the whole as long as the C structure."""
    kinds = dict(ResultStruct._fields_)
    if sorted(kinds) != sorted(_UNPACKED):
        raise TypeError(f"ResultStruct has fields {sorted(kinds)}, decoding expects "
                        f"{sorted(_UNPACKED)}")
    parts = ["="]  # native byte order, no alignment of its own
    end = 0
    for name in _UNPACKED:
        field, kind = getattr(ResultStruct, name), kinds[name]
        if field.offset < end:
            raise TypeError(f"ResultStruct.{name} lies before the field decoded ahead of it")
        if field.offset > end:
            parts.append(f"{field.offset - end}x")
        if issubclass(kind, ctypes.Array) and kind._type_ is ctypes.c_char:
            parts.append(f"{field.size}s")
        elif kind is ctypes.c_int32:
            parts.append("i")
        else:
            raise TypeError(f"ResultStruct.{name} has a type decoding does not read: {kind}")
        end = field.offset + field.size
    if ctypes.sizeof(ResultStruct) > end:
        parts.append(f"{ctypes.sizeof(ResultStruct) - end}x")
    layout = struct.Struct("".join(parts))
    if layout.size != ctypes.sizeof(ResultStruct):
        raise TypeError(f"layout {layout.format!r} is not {ctypes.sizeof(ResultStruct)} bytes")
    return layout


_ROW = _row_layout()
#: Bytes of one rehabcmg_result, as arrays of them are laid out.
ROW_SIZE = _ROW.size


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("latin-1")


def _result_parts(raw: bytes) -> tuple:
    result = _text(raw)
    return (result, result[:1], result[1:]) if result.strip() else (result, None, None)


class _Decoded(dict):
    """Decoded texts by their raw bytes. Each output takes few distinct values
    (a few hundred results and motor scores, ten versions), so a text is decoded
    once and then found by one dictionary look-up. Cleared past a size limit,
    so unusual input cannot make it grow without end."""

    LIMIT = 1 << 14

    def __init__(self, decode):
        super().__init__()
        self.decode = decode

    def __missing__(self, raw: bytes):
        if len(self) >= self.LIMIT:
            self.clear()
        value = self[raw] = self.decode(raw)
        return value


_results = _Decoded(_result_parts)
_texts = _Decoded(_text)

# Groupings are built without the generated __init__ (which goes through
# object.__setattr__ once per field): a bare instance gets its slots set through
# their descriptors, about 30% cheaper per object.
_new = object.__new__
_SETTERS = tuple(getattr(Grouping, f.name).__set__ for f in fields(Grouping))


def decode_rows(rows) -> List[Grouping]:
    """The Groupings of a buffer of rehabcmg_result structures, in order."""
    (set_code, set_result, set_tier, set_cmg, set_motor, set_cognitive, set_age,
     set_grouper, set_library, set_detail, set_kind) = _SETTERS
    results, texts, new, cls = _results, _texts, _new, Grouping
    out: List[Grouping] = []
    append = out.append
    for code, cognitive, age, result, motor, grouper, library_version in _ROW.iter_unpack(rows):
        parts = results[result]
        g = new(cls)
        set_code(g, code)
        set_result(g, parts[0])
        set_tier(g, parts[1])
        set_cmg(g, parts[2])
        set_motor(g, texts[motor])
        set_cognitive(g, cognitive)
        set_age(g, age)
        set_grouper(g, texts[grouper])
        set_library(g, texts[library_version])
        set_detail(g, None)
        set_kind(g, InputKind.RECORD)
        append(g)
    return out


def decode_call(out: ResultStruct, return_code: int, detail: Optional[str] = None,
                input_kind: int = InputKind.RECORD) -> Grouping:
    """The Grouping of one call of a single-assessment function, from what it
    returned and the structure its outputs pointed into. An unusable input
    leaves the structure unwritten, so only its code and `detail` are kept."""
    if return_code == ReturnCode.UNUSABLE_INPUT:
        return Grouping(return_code, None, None, None, None, None, None, None, None, detail,
                        input_kind)
    grouping = decode_rows(bytes(out))[0]
    if input_kind != InputKind.RECORD:
        object.__setattr__(grouping, "input_kind", input_kind)
    return grouping
