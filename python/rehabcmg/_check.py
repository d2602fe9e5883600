"""What in an assessment the grouper probably reads otherwise than its writer
meant: check() and check_xml(), through rehabcmg_check and
rehabcmg_check_xml_text."""

from __future__ import annotations

import ctypes
import sys
from dataclasses import dataclass
from typing import Optional, Union

from rehabcmg._arguments import count_argument
from rehabcmg._contract import MAX_WARNINGS, MESSAGE_SIZE, NORMALIZE_CODES, InputKind, ReturnCode
from rehabcmg._grouping import xml_bytes
from rehabcmg._library import ResultStruct, WarningStruct, library
from rehabcmg._records import Record, record_bytes
from rehabcmg._results import Grouping, decode_call


@dataclass(frozen=True, slots=True)
class CheckWarning:
    """One warning of a check, as the library writes it (rehabcmg_warning).

    Named CheckWarning rather than Warning, which is a builtin exception class
    that `from rehabcmg import *` would otherwise hide.

    `kind` is one of "code form", "code system", "code normalized", "code not
    read", "date", "impairment group", "score", "item name", "item nesting",
    "item repeated", "value too long"; `item` the item it is about ("R24A"),
    `value` the value as given, `read` what the grouper read from it,
    `intended` the likely intended value ("" when there is none to offer),
    `tier_code` whether the intended (or unread) code is a tier code of the
    rule set, so that the tier could change, and `text` the whole warning in
    words. The texts are ASCII: the library shows other bytes as \\xHH and ends
    a text that does not fit its buffer with "...".
    """

    kind: str
    item: str
    value: str
    read: str
    intended: str
    tier_code: bool
    text: str


class CheckResult(list):
    """The warnings of one check, in the library's order: a list of
    CheckWarning, which compares equal to a plain list of the same warnings.

    `grouping` is the Grouping the check gave: what group() or group_xml()
    gives for the same input, except with normalize_codes=True, where the
    codes were grouped in their compared form. For an XML document that
    cannot be used it is the return code 99 Grouping of group_xml(), with the
    parser's description in `detail`, and the list is empty: an empty list
    means a clean assessment only when `grouping.return_code` is not 99.

    `count` is how many warnings the library found: len() of the list, except
    when check_xml()'s `max_warnings` kept only the first of them.
    """

    __slots__ = ("grouping", "count")

    def __init__(self, warnings, grouping: Grouping, count: int):
        super().__init__(warnings)
        self.grouping = grouping
        self.count = count

    def __repr__(self) -> str:
        return (f"CheckResult({list.__repr__(self)}, grouping={self.grouping!r}, "
                f"count={self.count})")


def _text(raw: bytes) -> str:
    # ASCII by the library's contract; a byte that is not would be shown, not lost.
    return raw.decode("ascii", "backslashreplace")


def _warning(w: WarningStruct) -> CheckWarning:
    return CheckWarning(_text(w.kind), _text(w.item), _text(w.value), _text(w.read),
                        _text(w.intended), bool(w.tier_code), _text(w.text))


def options_of(normalize_codes) -> int:
    """The options of a check: REHABCMG_NORMALIZE_CODES when asked for.
    Only True and False are taken, so that a string such as "no" is not
    taken for yes."""
    if not isinstance(normalize_codes, bool):
        raise TypeError(f"normalize_codes must be True or False, not "
                        f"{type(normalize_codes).__name__}")
    return NORMALIZE_CODES if normalize_codes else 0


def checked(call, limit: int, input_kind: int = InputKind.RECORD) -> CheckResult:
    """Runs one check function with room for MAX_WARNINGS warnings, or
    `limit` when fewer; when the input has more (an XML document can) and
    `limit` allows, runs it once more with room for up to `limit`."""
    capacity = min(MAX_WARNINGS, limit)
    while True:
        out = ResultStruct()
        warnings = (WarningStruct * capacity)()
        count = ctypes.c_size_t(0)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        code = call(out, warnings, capacity, count, message)
        if count.value <= capacity or capacity == limit:
            break
        capacity = min(count.value, limit)
    detail = None
    if code == ReturnCode.UNUSABLE_INPUT:
        detail = message.value.decode("utf-8", "replace")
    kept = min(count.value, capacity)
    return CheckResult(map(_warning, warnings[:kept]),
                       decode_call(out, code, detail, input_kind), count.value)


def check(record: Record, *, normalize_codes: bool = False) -> CheckResult:
    """Groups one fixed-width record as group() does and lists what in it the
    grouper probably reads otherwise than its writer meant (rehabcmg_check).
    Takes what group() takes.

    Returns a CheckResult: a list of CheckWarning, with the Grouping in its
    `grouping`. Checking never changes the grouping, unless normalize_codes is
    True: then every diagnosis code is grouped in the form its rule set
    compares ("j3801" as "J38.01^^"), and each code so rewritten is listed as
    a "code normalized" warning instead of "code form". One record has at
    most MAX_WARNINGS (96) warnings, and room for all of them is given.
    """
    options = options_of(normalize_codes)
    data = record_bytes(record)
    function = library().rehabcmg_check

    def call(out, warnings, capacity, count, _message):
        return function(data, options, ctypes.addressof(out), warnings, capacity,
                        ctypes.byref(count))

    return checked(call, MAX_WARNINGS)


#: The warnings check_xml() keeps by default: an assessment has far fewer,
#: and a document of thousands of misnamed elements would otherwise cost
#: some 700 bytes of memory per warning (400 MB for the largest document).
DEFAULT_MAX_XML_WARNINGS = 4096


def check_xml(text: Union[str, bytes], *, normalize_codes: bool = False,
              max_warnings: Optional[int] = DEFAULT_MAX_XML_WARNINGS) -> CheckResult:
    """Groups one assessment given as an XML document as group_xml() does and
    lists its warnings (rehabcmg_check_xml_text), the XML ones included: item
    names in the wrong case, items nested or given twice, values longer than
    their item. Takes what group_xml() takes.

    A document that cannot be used is not an error, as for group_xml(): the
    result is an empty list whose `grouping` has return code 99 and the
    parser's description in `detail`. A document may have more than
    MAX_WARNINGS warnings (through elements that are no items): it is then
    checked a second time with room for them, up to `max_warnings` (4096 by
    default; None for all of them). The result's `count` says how many there
    are in all, so a list that was cut is known for one.
    """
    options = options_of(normalize_codes)
    limit = sys.maxsize if max_warnings is None else count_argument(max_warnings, "max_warnings")
    data = xml_bytes(text)
    function = library().rehabcmg_check_xml_text

    def call(out, warnings, capacity, count, message):
        return function(data, options, ctypes.addressof(out), warnings, capacity,
                        ctypes.byref(count), message, MESSAGE_SIZE)

    return checked(call, limit, InputKind.XML)
