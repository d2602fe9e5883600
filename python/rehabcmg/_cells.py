"""Python values as the library's typed cells.

A value is handed to the library as what it is, never turned into the
item's text here: the library turns every typed cell into the item's text by
its one rule (whole numbers become their digits, dates YYYYMMDD in date
items, and a number that is not whole, a number in a code item, a date in an
item that is no date or a truth value makes the row unusable, with the
library's message). This module only says which kind of cell a value is and
gives its bytes in that kind's layout:

    kind        values                                       cells
    TEXT        str (numpy.str_ too)                         UTF-8 text
    BYTES       bytes, bytearray                             the bytes as text
    BOOL        bool, numpy.bool_                            BOOL8
    INT         int, numpy integers                          INT64 (DECIMAL_TEXT
                                                             beyond 64 bits)
    FLOAT       float, numpy floating                        DOUBLE
    DECIMAL     decimal.Decimal                              DECIMAL_TEXT, str(d)
    DATE        datetime.date                                DATE32, days
    TIMESTAMP   datetime.datetime, pandas.Timestamp,         TIMESTAMP_NS
                numpy.datetime64                             (TIMESTAMP_SECONDS
                                                             beyond 64 bits)

and missing values (None, NaN, pandas.NA, pandas.NaT, NaT, a Decimal NaN)
are missing cells, which the library reads as blank. str(Decimal) is the
decimal writing of the number itself, which the library reads exactly. Any
other value (a timedelta, a complex number, a list) is no item's value:
TypeError.

Standard library only: numpy types are recognised by name, so that
group_items() works without numpy.
"""

from __future__ import annotations

import datetime
import decimal
import math
import numbers
from typing import Optional

from rehabcmg._contract import CellType

TEXT, BYTES, BOOL, INT, FLOAT, DECIMAL, DATE, TIMESTAMP = range(8)
KIND_NAMES = ("text", "bytes", "truth value", "integer", "float", "Decimal", "date", "timestamp")

INT64_MIN = -2 ** 63
INT64_MAX = 2 ** 63 - 1
_EPOCH = datetime.datetime(1970, 1, 1)
_EPOCH_ORDINAL = _EPOCH.toordinal()
_NS_PER_SECOND = 10 ** 9
# Nanoseconds per unit of a numpy datetime64 that counts in one.
_NS_PER_UNIT = {"D": 86400 * _NS_PER_SECOND, "h": 3600 * _NS_PER_SECOND,
                "m": 60 * _NS_PER_SECOND, "s": _NS_PER_SECOND, "ms": 10 ** 6, "us": 10 ** 3,
                "ns": 1}

_kinds: dict = {}


def _numpy_kind(cls) -> Optional[int]:
    """The kind of a numpy scalar type, by its dtype's kind letter."""
    if getattr(cls, "__module__", None) != "numpy":
        return None
    try:
        import numpy
        letter = numpy.dtype(cls).kind
    except (ImportError, TypeError):
        return None
    return {"b": BOOL, "i": INT, "u": INT, "f": FLOAT, "M": TIMESTAMP, "U": TEXT,
            "S": BYTES}.get(letter)


def kind_of_type(cls) -> Optional[int]:
    """The kind of cell a value of type `cls` is; None for a type that holds
    no item's value. Missing values are found by is_missing, before."""
    try:
        return _kinds[cls]
    except KeyError:
        pass
    kind = _numpy_kind(cls)
    if kind is None and getattr(cls, "__module__", None) != "numpy":
        if issubclass(cls, str):
            kind = TEXT
        elif issubclass(cls, (bytes, bytearray)):
            kind = BYTES
        elif issubclass(cls, bool):
            kind = BOOL
        elif issubclass(cls, datetime.datetime):
            kind = TIMESTAMP
        elif issubclass(cls, datetime.date):
            kind = DATE
        elif issubclass(cls, decimal.Decimal):
            kind = DECIMAL
        elif issubclass(cls, datetime.timedelta):
            kind = None
        elif issubclass(cls, numbers.Integral):
            kind = INT
        elif issubclass(cls, float):
            kind = FLOAT
    _kinds[cls] = kind
    return kind


def is_missing(value) -> bool:
    """Whether a value is a missing one: None, a NaN (float, numpy, complex
    or Decimal), pandas.NA, pandas.NaT or a numpy NaT: what pandas.isna
    finds, and what the frames find missing in an object column."""
    if value is None:
        return True
    name = type(value).__name__
    if name in ("NAType", "NaTType"):
        return True
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, decimal.Decimal):
        return value.is_qnan()
    kind = _numpy_kind(type(value))
    if kind == FLOAT:
        return bool(value != value)
    if name in ("datetime64", "timedelta64"):
        import numpy
        return bool(numpy.isnat(value))
    try:  # another NaN (a complex one): not equal to itself, as pandas reads it
        return bool(value != value)
    except Exception:  # noqa: BLE001 - a value that cannot say is not a missing one
        return False


def kind_of(value) -> Optional[int]:
    """The kind of cell a value that is not missing is (None: no item's)."""
    return kind_of_type(type(value))


def not_a_value(value, where: str) -> TypeError:
    """The error for a value that is no item's value, `where` naming the
    column or item and the row."""
    return TypeError(
        f"{where} holds {value!r} ({type(value).__module__}.{type(value).__qualname__}), "
        "which is no value of an item: give text, numbers, dates, timestamps, Decimal, "
        "truth values or missing values")


def text_bytes(value) -> bytes:
    """The bytes of a TEXT or BYTES value: a str as UTF-8 (a lone surrogate
    as the bytes it stands for, which the library then shows), bytes as
    they are."""
    if isinstance(value, str):
        return str.encode(value, "utf-8", "surrogatepass")
    return bytes(value)


def big_int_text(value) -> bytes:
    """The decimal writing of an integer beyond 64 bits, handed over as
    DECIMAL_TEXT, which the library reads exactly (and finds too long for
    any item)."""
    return str(int(value)).encode("ascii")


def decimal_bytes(value: decimal.Decimal) -> bytes:
    """The decimal writing of a Decimal (str(value)), which the library reads
    exactly as a number."""
    return str(value).encode("ascii")


def date_days(value: datetime.date) -> int:
    """Days from 1970-01-01 to a date."""
    return value.toordinal() - _EPOCH_ORDINAL


def timestamp_ns(value) -> int:
    """Nanoseconds from 1970-01-01 00:00 UTC to a timestamp, exactly, as a
    Python int (it may lie beyond 64 bits). A timestamp with a time zone is
    counted in UTC; one without is read as UTC, as pandas reads it."""
    if type(value).__name__ == "datetime64":
        import numpy
        unit, count = numpy.datetime_data(value.dtype)
        if unit in ("Y", "M", "W", "generic"):
            value = value.astype("datetime64[D]")
            unit, count = "D", 1
        if unit not in _NS_PER_UNIT:
            raise TypeError(f"a datetime64 in units of {unit} is finer than nanoseconds")
        return int(value.astype("int64")) * count * _NS_PER_UNIT[unit]
    nanosecond = getattr(value, "nanosecond", 0)
    if hasattr(value, "value") and type(value).__module__.startswith("pandas"):
        return int(value.value)  # pandas.Timestamp: its own count, UTC
    offset = value.utcoffset()
    naive = value.replace(tzinfo=None) - (offset or datetime.timedelta(0))
    delta = naive - _EPOCH
    return ((delta.days * 86400 + delta.seconds) * _NS_PER_SECOND
            + delta.microseconds * 1000 + nanosecond)


#: The cell types whose cells are text (bytes); the others' are numbers.
TEXT_CELLS = (CellType.TEXT, CellType.DECIMAL_TEXT)
#: The layout of one cell of the other cell types, as a struct format.
CELL_FORMATS = {CellType.INT64: "q", CellType.DOUBLE: "d", CellType.BOOL8: "B",
                CellType.DATE32: "i", CellType.TIMESTAMP_NS: "q",
                CellType.TIMESTAMP_SECONDS: "d"}


def typed_value(value, kind: int):
    """The cell type and the cell of a value of a kind (not missing): bytes
    for the text types, a number for the others (see CELL_FORMATS)."""
    if kind in (TEXT, BYTES):
        return CellType.TEXT, text_bytes(value)
    if kind == BOOL:
        return CellType.BOOL8, 1 if value else 0
    if kind == INT:
        number = int(value)
        if INT64_MIN <= number <= INT64_MAX:
            return CellType.INT64, number
        return CellType.DECIMAL_TEXT, big_int_text(number)
    if kind == FLOAT:
        return CellType.DOUBLE, float(value)
    if kind == DECIMAL:
        return CellType.DECIMAL_TEXT, decimal_bytes(value)
    if kind == DATE:
        return CellType.DATE32, date_days(value)
    ns = timestamp_ns(value)
    if INT64_MIN <= ns <= INT64_MAX:
        return CellType.TIMESTAMP_NS, ns
    return CellType.TIMESTAMP_SECONDS, timestamp_seconds(ns)


def timestamp_seconds(ns: int) -> float:
    """A timestamp beyond 64 bits of nanoseconds as seconds
    (TIMESTAMP_SECONDS): whole seconds exactly where a double holds them, and
    a time of day that is not whole seconds kept not whole."""
    seconds, rest = divmod(ns, _NS_PER_SECOND)
    return float(seconds) + (0.5 if rest else 0.0)
