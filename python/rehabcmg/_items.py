"""One assessment given as item names and values: group_items(),
explain_items() and check_items(), through a one-row table of typed cells
(rehabcmg_group_typed_table_row and its explain and check counterparts).

Each value goes to the library as what it is (see _cells): the library
turns it into the item's text by the rule it applies to every table cell,
and words the message of an assessment it cannot use ("items object could
not be used; ..."). Standard library only: no pandas or numpy needed.
"""

from __future__ import annotations

import ctypes
import struct
from typing import List, Tuple

from rehabcmg import _cells
from rehabcmg._catalog import match_columns
from rehabcmg._check import CheckResult, checked, options_of
from rehabcmg._contract import (
    MAX_WARNINGS,
    MESSAGE_SIZE,
    CellType,
    ColumnStatus,
    InputKind,
    MissingMarker,
    ReturnCode,
)
from rehabcmg._explain import Explanation, explanation_of
from rehabcmg._library import ExplanationStruct, ResultStruct, TypedColumnStruct, library
from rehabcmg._results import Grouping, decode_call


def _typed_cell(name: str, value, held: list) -> TypedColumnStruct:
    """One item's value as a one-row typed column (_cells.typed_value); what
    its pointers point into goes to `held`."""
    column = TypedColumnStruct()
    column.name = str.encode(name, "utf-8", "surrogatepass")
    column.type, column.missing = CellType.TEXT, MissingMarker.NONE
    if _cells.is_missing(value):
        return column  # no cells: missing, which the library reads as blank
    kind = _cells.kind_of(value)
    if kind is None:
        raise _cells.not_a_value(value, f"item {name!r}")
    try:
        cell_type, cell = _cells.typed_value(value, kind)
    except TypeError as error:
        raise TypeError(f"item {name!r}: {error}") from None
    column.type = cell_type
    if cell_type in _cells.TEXT_CELLS:
        values = (ctypes.c_char_p * 1)(cell)
        lengths = (ctypes.c_size_t * 1)(len(cell))
        held += [cell, values, lengths]
        column.values = ctypes.cast(values, ctypes.c_void_p)
        column.lengths = ctypes.cast(lengths, ctypes.c_void_p)
    else:
        data = ctypes.create_string_buffer(struct.pack(_cells.CELL_FORMATS[cell_type], cell))
        held.append(data)
        column.data = ctypes.addressof(data)
    return column


def _one_row_table(assessment, stacklevel: int) -> Tuple[object, int, list]:
    """The assessment as a one-row table of typed columns: the array, its
    length and what it points into. Its names are read by the library as a
    table's column names: a near miss ("r40") is a ColumnNameWarning and is
    ignored, and an assessment without any item name raises ValueError."""
    try:
        pairs = list(assessment.items())
    except AttributeError:
        raise TypeError("an assessment is a mapping of item names to values (a dict, or a "
                        f"pandas Series), not {type(assessment).__name__}") from None
    statuses = match_columns([name if isinstance(name, str) else None for name, _ in pairs],
                             stacklevel + 1)
    held: List[object] = []
    columns = [_typed_cell(name, value, held) for (name, value), status in zip(pairs, statuses)
               if status in (ColumnStatus.ITEM, ColumnStatus.REPEATED)]
    return (TypedColumnStruct * len(columns))(*columns), len(columns), held


def _detail(code: int, message) -> object:
    return message.value.decode("utf-8", "replace") if code == ReturnCode.UNUSABLE_INPUT else None


def group_items(assessment) -> Grouping:
    """Groups one assessment given as item names and values: a dict (or any
    mapping, or a pandas Series) of item name to value, such as
    {"R21A": "01.1", "R40": 20191115, "GG0130A1": 4, ...}. Each value means
    what a cell of that item's column means to group_frame(): text is the
    item's value; a whole number (int, float, Decimal, numpy and pandas
    numbers) is its digits; a date, or a timestamp at midnight UTC, is
    YYYYMMDD in a date item; None and NaN are blank; the library refuses
    what would lose or change a value. Names are read as a table's column
    names (rehabcmg_match_columns): a near miss such as "r40" is ignored
    with a ColumnNameWarning, and an assessment without any item name
    raises ValueError; other names are ignored.

    Returns a Grouping. When the library cannot use the assessment (a value
    longer than its item, a number that is not whole, ...) the return code is
    99, every output is None, `detail` says why and `message` is the
    library's message of an items object ("items object could not be used;
    ..."). A value of a type that holds no item's value (a timedelta, a list)
    raises TypeError."""
    columns, count, _held = _one_row_table(assessment, 2)
    out = ResultStruct()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    code = library().rehabcmg_group_typed_table_row(columns, count, 1, 0, ctypes.addressof(out),
                                                    message, MESSAGE_SIZE)
    return decode_call(out, code, _detail(code, message), InputKind.ITEMS)


def explain_items(assessment) -> Explanation:
    """Groups one assessment of item names and values as group_items() does
    and says which rules gave the result (rehabcmg_explain_typed_table_row).
    Takes what group_items() takes."""
    columns, count, _held = _one_row_table(assessment, 2)
    out = ResultStruct()
    why = ExplanationStruct()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    code = library().rehabcmg_explain_typed_table_row(
        columns, count, 1, 0, ctypes.addressof(out), ctypes.addressof(why), message, MESSAGE_SIZE)
    return explanation_of(decode_call(out, code, _detail(code, message), InputKind.ITEMS), why)


def check_items(assessment, *, normalize_codes: bool = False) -> CheckResult:
    """Groups one assessment of item names and values as group_items() does
    and lists what in it the grouper probably reads otherwise than its writer
    meant (rehabcmg_check_typed_table_row), as check() does for a record.
    Takes what group_items() takes. An assessment that cannot be used is no
    exception: the list is empty and its `grouping` has return code 99."""
    options = options_of(normalize_codes)
    columns, count, _held = _one_row_table(assessment, 2)
    function = library().rehabcmg_check_typed_table_row

    def call(out, warnings, capacity, found, message):
        return function(columns, count, 1, 0, options, ctypes.addressof(out), warnings, capacity,
                        ctypes.byref(found), message, MESSAGE_SIZE)

    return checked(call, MAX_WARNINGS, InputKind.ITEMS)
