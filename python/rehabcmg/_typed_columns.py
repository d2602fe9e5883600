"""A frame's item columns as the library's typed columns
(rehabcmg_typed_column), chunk of rows by chunk of rows. Each column is
handed over as what it holds, never converted into the item's text here:
the library turns every cell into the item's text by its one rule.

- numpy columns go as their buffers (int64, int32, float64 with NaN missing,
  bool, datetime64[ns] with NaT missing); pandas' nullable columns as their
  data buffer with a validity bitmap from their mask;
- text columns go one pointer per row, into one buffer holding the column's
  values separated by NUL bytes (one join and one encoding per column and
  chunk of rows). The buffer is as long as the text itself, so one huge cell
  costs its own size once, not its size times the rows as a fixed-width
  array would;
- object columns of other values are split by kind of cell (text, integers,
  floats, dates, timestamps, Decimals, truth values), one typed array per
  kind; the rows are then grouped in one table per combination of kinds.

Imported by the frame functions only, once numpy and pandas can be.
"""

from __future__ import annotations

import ctypes
from typing import List, Optional, Tuple

import numpy as np
import pandas as pd

from rehabcmg import _cells
from rehabcmg._contract import CellType, MissingMarker
from rehabcmg._library import TypedColumnStruct


def _address(data: bytes) -> int:
    """Where the bytes of a bytes object are (no copy)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value


def _pointer(array) -> Optional[int]:
    return None if array is None else array.ctypes.data


class Part:
    """The cells of one column for one chunk of rows, as one
    rehabcmg_typed_column: typed cells in `data` (a one-dimensional array,
    any positive stride), or text as one pointer per row into `buffers`
    (with `lengths`, or each ending at a NUL byte). `present` marks the rows
    whose cell is given (None: every row); the others are missing. An object
    column holding several kinds of value has one part per kind."""

    __slots__ = ("type", "missing", "data", "pointers", "lengths", "present", "buffers")

    def __init__(self, cell_type: int, data=None, pointers=None, lengths=None, present=None,
                 missing: int = MissingMarker.NONE, buffers=()):
        if data is not None and data.strides[0] <= 0:
            data = np.ascontiguousarray(data)  # a stride of 0 means the type's size in C
        self.type, self.missing, self.data = int(cell_type), int(missing), data
        self.pointers, self.lengths, self.present = pointers, lengths, present
        self.buffers = buffers

    def take(self, rows) -> "Part":
        """The part's cells of these rows, in their order."""
        def taken(array):
            return None if array is None else array[rows]
        return Part(self.type, taken(self.data), taken(self.pointers), taken(self.lengths),
                     taken(self.present), self.missing, self.buffers)

    def struct(self, name: bytes):
        """The rehabcmg_typed_column's fields, and the validity bitmap they
        point into (to be kept alive with them)."""
        validity = None
        if self.present is not None:
            validity = np.packbits(self.present, bitorder="little")
        stride = 0 if self.data is None else self.data.strides[0]
        return ((name, _pointer(self.pointers), _pointer(self.lengths), None, 0, stride,
                 self.type, self.missing, _pointer(self.data), _pointer(validity)), validity)


def _text_part(texts, at=None, cell_type: int = CellType.TEXT) -> Part:
    """A text part from an object array of str: one buffer of the values
    joined by NUL bytes, and a pointer to and the length of each value. With
    `at`, a mask of the chunk's rows, the texts are those of its rows, in
    order, and every other row's pointer is NULL: an empty cell, as a
    missing one. Raises TypeError when a value is not a str."""
    joined = "\0".join(texts.tolist())
    data = (joined + "\0").encode("utf-8", "surrogatepass")
    ends = np.flatnonzero(np.frombuffer(data, np.uint8) == 0).astype(np.uint64)
    if len(ends) != len(texts):  # a value holds a NUL byte (or there is none)
        return _counted_text_part([str.encode(t, "utf-8", "surrogatepass") for t in texts.tolist()],
                                  at, cell_type)
    starts = np.empty(len(ends), np.uint64)
    starts[:1] = 0
    starts[1:] = ends[:-1] + np.uint64(1)
    lengths = ends - starts
    starts += np.uint64(_address(data))
    return Part(cell_type, pointers=_spread(starts, at), lengths=_spread(lengths, at),
                 buffers=(data,))


def _spread(given, at):
    """Per row of the chunk, the pointer (or length) given for each row of
    `at`, and NULL (0) for the others; `given` itself when `at` is None."""
    if at is None:
        return given
    out = np.zeros(len(at), np.uint64)
    out[at] = given
    return out


def _counted_text_part(encoded: List[bytes], at=None, cell_type: int = CellType.TEXT) -> Part:
    """A text part with a length per row: for values holding NUL bytes (the
    library then sees the whole value and says when bytes follow a NUL) and
    for bytes values. `at` as for _text_part."""
    lengths = np.fromiter(map(len, encoded), np.uint64, len(encoded))
    data = b"".join(encoded)
    starts = np.zeros(len(encoded), np.uint64)
    np.cumsum(lengths[:-1], out=starts[1:])
    starts += np.uint64(_address(data))
    return Part(cell_type, pointers=_spread(starts, at), lengths=_spread(lengths, at),
                 buffers=(data,))


#: The kinds of value an object column's cells are turned into cells of all
#: at once by numpy: the numpy type of their cells.
_NUMPY_KINDS = {_cells.BOOL: (CellType.BOOL8, "?"), _cells.INT: (CellType.INT64, "q"),
                _cells.FLOAT: (CellType.DOUBLE, "d")}


def _kind_parts(kind: int, values, rows, count: int, where) -> List[Tuple[Part, object]]:
    """The parts of the cells of one kind (_cells) of an object column's
    chunk: each part as long as the chunk, its cells at `rows` (the rows of
    this kind) and missing elsewhere, with the rows it holds. The values
    are handed over as what they are (_cells.typed_value): numbers as
    numbers, dates as days, timestamps as nanoseconds, Decimals by their
    decimal writing; str, bools, floats and integers all at once."""
    chosen = values[rows]

    def present_at(at):
        mask = np.zeros(count, bool)
        mask[at] = True
        return mask

    def spread(dtype, cells, at):
        data = np.zeros(count, dtype)
        data[at] = cells
        return data

    if kind == _cells.TEXT:
        return [(_text_part(chosen, present_at(rows)), rows)]
    if kind in _NUMPY_KINDS:
        cell_type, dtype = _NUMPY_KINDS[kind]
        try:
            cells = chosen.astype(dtype)
        except OverflowError:
            pass  # integers beyond 64 bits: value by value, below
        else:
            return [(Part(cell_type, spread(_cells.CELL_FORMATS[cell_type], cells, rows),
                           present=present_at(rows)), rows)]
    try:
        typed = [_cells.typed_value(value, kind) for value in chosen.tolist()]
    except TypeError as error:
        raise TypeError(f"{where(int(rows[0]))}: {error}") from None
    types = np.array([cell_type for cell_type, _ in typed], np.int32)
    parts = []
    for cell_type in np.unique(types).tolist():
        at = rows[types == cell_type]
        cells = [cell for (t, cell) in typed if t == cell_type]
        if cell_type in _cells.TEXT_CELLS:
            part = _counted_text_part(cells, present_at(at), cell_type)
        else:
            part = Part(cell_type, spread(_cells.CELL_FORMATS[cell_type], cells, at),
                         present=present_at(at))
        parts.append((part, at))
    return parts


def _missing_objects(values):
    """Which cells of an object array are pandas' own missing values, the
    objects np.nan (which pd.read_csv puts in an object column), None, pd.NA
    and pd.NaT themselves, told by address from the array's pointers without
    a Python call per cell; None when the array's pointers are not laid out
    one after the other. Another NaN object is not among them."""
    if values.dtype != object or values.ndim != 1 or not values.flags.c_contiguous or not len(values):
        return None
    pointers = np.frombuffer((ctypes.c_void_p * len(values)).from_address(values.ctypes.data), np.uintp)
    missing = pointers == id(np.nan)
    for value in (None, pd.NA, pd.NaT):
        missing |= pointers == id(value)
    return missing


def _text_with_nan(values) -> Optional[Part]:
    """The text part of an object column of str and missing values. The
    missing values of a column read by pd.read_csv are np.nan itself, found
    by address (_missing_objects); other NaN (and NaT) objects are not equal
    to themselves, found so at a third of pd.isna's cost. None when the
    column holds anything else (None and pd.NA beside other objects; then
    pd.isna finds them)."""
    missing = _missing_objects(values)
    if missing is not None and missing.any():
        present = ~missing
        try:
            return _text_part(values[present], present)
        except TypeError:
            pass  # some other value, or another NaN object: the test below
    try:
        odd = np.asarray(values != values, dtype=bool)
    except (TypeError, ValueError, ArithmeticError):
        return None
    if odd.shape != values.shape or not odd.any():
        return None
    present = ~odd
    try:
        return _text_part(values[present], present)
    except TypeError:
        return None


#: How an object column's chunk was read (_object_parts), which its next
#: chunk tries first.
_TEXT, _TEXT_WITH_NAN, _KINDS = range(3)


def _object_parts(values, where, last: int = _TEXT) -> Tuple[List[Part], object, int]:
    """The parts of an object column's chunk and, when there are several,
    which part holds each row's cell (an array; None for one part), and how
    it was read, for the next chunk (`last` says how the previous one was).

    A column of str alone, the usual one, is joined into one buffer at
    once; with missing values (None, NaN, pd.NA, NaT) beside the str, its
    str are, and a missing cell's pointer is NULL, an empty cell. Any other
    column is split by the kind of each cell, one part per kind. `where(row)`
    names a row's cell in errors."""
    if last == _TEXT_WITH_NAN:
        part = _text_with_nan(values)
        if part is not None:
            return [part], None, _TEXT_WITH_NAN
    if last != _KINDS:
        try:
            return [_text_part(values)], None, _TEXT
        except TypeError:
            pass
        part = _text_with_nan(values)
        if part is not None:
            return [part], None, _TEXT_WITH_NAN
    missing = pd.isna(values)
    if missing.any():
        present = ~missing
        try:
            return [_text_part(values[present], present)], None, _KINDS
        except TypeError:
            pass
    count = len(values)
    kind_of_type = _cells.kind_of_type
    kinds = np.fromiter((-1 if k is None else k
                         for k in map(kind_of_type, map(type, values.tolist()))), np.int8, count)
    kinds[missing] = -2
    unknown = np.flatnonzero(kinds == -1)
    if len(unknown):
        row = int(unknown[0])
        raise _cells.not_a_value(values[row], where(row))
    parts: List[Part] = []
    choice = np.zeros(count, np.int16)  # a missing cell: part 0, which does not hold it
    for kind in np.unique(kinds[kinds >= 0]).tolist():
        for part, rows in _kind_parts(kind, values, np.flatnonzero(kinds == kind), count, where):
            choice[rows] = len(parts)
            parts.append(part)
    return parts, (choice if len(parts) > 1 else None), _KINDS


class Column:
    """One item column of the frame, brought once into the form the library
    takes, which each chunk of rows slices: typed cells (`data`, with its
    cell type, missing marker and `present` mask), text (`texts`, an object
    array of str, with `present`), or values of Python objects (`values`,
    split by kind chunk by chunk).

    numpy columns go as they are: int64 and int32 as INT64 and INT32 (the
    narrower integers widened), float64 as DOUBLE with NaN missing, bool as
    BOOL8, datetime64[ns] as TIMESTAMP_NS with NaT missing. pandas' nullable
    columns (Int64, Float64, boolean, ...) go as their data buffer with a
    validity bitmap from their mask; string columns as text with a validity
    bitmap; sparse columns densified; categorical columns, and other
    extension types, as their values (Python objects)."""

    __slots__ = ("name", "label", "kind", "cell_type", "missing", "data", "present", "values",
                 "last")

    def __init__(self, name: bytes, label, series):
        self.name, self.label, self.last = name, label, _TEXT
        self.cell_type = self.missing = self.data = self.present = self.values = None
        self._read(series)

    def where(self, start: int):
        """Names row start + row of this column, for errors."""
        return lambda row: f"column {self.label!r}, row {start + row} (counted from 0)"

    def _objects(self, values) -> None:
        self.kind, self.values = "object", values

    def _typed(self, cell_type, data, present=None, missing=MissingMarker.NONE) -> None:
        self.kind, self.cell_type, self.data, self.missing = "typed", cell_type, data, missing
        self.present = None if present is None or present.all() else present

    def _read(self, series) -> None:
        dtype = series.dtype
        if isinstance(dtype, pd.SparseDtype):
            return self._read(series.sparse.to_dense())
        if isinstance(dtype, pd.CategoricalDtype):
            return self._objects(np.asarray(series, dtype=object))
        array = series.array
        if isinstance(dtype, pd.api.extensions.ExtensionDtype):
            if hasattr(array, "_data") and hasattr(array, "_mask"):  # pandas' nullable types
                return self._numbers(np.asarray(array._data), ~np.asarray(array._mask),
                                     MissingMarker.NONE)
            if isinstance(dtype, pd.StringDtype):
                present = ~series.isna().to_numpy()
                self.kind, self.values = "text", series.to_numpy(dtype=object, na_value="")
                # a chunk's texts are those of its present rows (_text_part)
                self.present = None if present.all() else present
                return None
            if isinstance(dtype, pd.DatetimeTZDtype):  # its instants, in UTC
                return self._numbers(np.asarray(array.asi8).view(f"M8[{dtype.unit}]"), None,
                                     MissingMarker.NAN)
            return self._objects(np.asarray(series, dtype=object))
        return self._numbers(series.to_numpy(), None, MissingMarker.NAN)

    def _numbers(self, data, present, nan: int) -> None:
        """A numpy array of cells: `nan` is the missing marker of a float or
        datetime array that stands alone (NaN and NaT are pandas' missing
        values), MissingMarker.NONE beside a mask."""
        kind = data.dtype.kind
        if kind == "O" or kind in "US":
            return self._objects(np.asarray(data, dtype=object))
        if kind == "b":
            return self._typed(CellType.BOOL8, data.view(np.uint8), present)
        if kind in "iu":
            if kind == "u" and data.dtype.itemsize == 8:
                if (data > np.uint64(_cells.INT64_MAX)).any():
                    # Beyond 64-bit signed integers: each value as what it is.
                    values = data.astype(object)
                    if present is not None:
                        values[~present] = None
                    return self._objects(values)
                data = data.view(np.int64)
            elif data.dtype.itemsize < 4:
                data = data.astype(np.int32)  # widened: the same numbers
            elif kind == "u":
                data = data.astype(np.int64)
            cell_type = CellType.INT64 if data.dtype.itemsize == 8 else CellType.INT32
            return self._typed(cell_type, data, present)
        if kind == "f":
            return self._typed(CellType.DOUBLE, data.astype(np.float64, copy=False), present, nan)
        if kind == "M":
            if np.datetime_data(data.dtype)[0] != "ns":
                data = data.astype("datetime64[ns]")
            return self._typed(CellType.TIMESTAMP_NS, data.view(np.int64), present, nan)
        raise TypeError(f"column {self.label!r} is of dtype {data.dtype}, which holds no value "
                        "of an item: give text, numbers, dates, timestamps or truth values")

    def cells(self, start: int, stop: int) -> Tuple[List[Part], object]:
        """The parts of rows start to stop, and which part holds each row's
        cell (None: the one part)."""
        present = None if self.present is None else self.present[start:stop]
        if self.kind == "typed":
            return [Part(self.cell_type, self.data[start:stop], present=present,
                          missing=self.missing)], None
        if self.kind == "text":
            texts = self.values[start:stop]
            return [_text_part(texts if present is None else texts[present], present)], None
        parts, choice, self.last = _object_parts(self.values[start:stop], self.where(start),
                                                 self.last)
        return parts, choice


def _typed_structs(named_parts) -> Tuple[object, list]:
    """The rehabcmg_typed_column array of (name, part) pairs, and what it
    points into that is not held elsewhere (the validity bitmaps)."""
    fields, held = [], []
    for name, part in named_parts:
        struct, validity = part.struct(name)
        fields.append(struct)
        held.append(validity)
    return (TypedColumnStruct * len(fields))(*fields), held


def chunk_tables(columns: List[Column], start: int, stop: int):
    """The rows start to stop as the tables handed to the library: a list of
    (rows, columns, what they point into), `rows` None for one table of all
    the chunk's rows. An object column whose cells are of several kinds
    (text, numbers, dates, ...) has a part per kind; then the rows are
    grouped in as many tables as there are combinations of the kinds found
    in a row, each table taking each column's part of its rows' kind."""
    cells = [(column.name, *column.cells(start, stop)) for column in columns]
    mixed = [i for i, (_, _, choice) in enumerate(cells) if choice is not None]
    if not mixed:
        structs, held = _typed_structs((name, parts[0]) for name, parts, _ in cells)
        return [(None, structs, (cells, held))]
    choices = np.stack([cells[i][2] for i in mixed], axis=1)
    combinations, inverse = np.unique(choices, axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    order = np.argsort(inverse, kind="stable")
    bounds = np.searchsorted(inverse[order], np.arange(len(combinations) + 1))
    position = {column: i for i, column in enumerate(mixed)}
    tables = []
    for combination, first, last in zip(combinations.tolist(), bounds[:-1], bounds[1:]):
        rows = order[first:last]
        taken = []
        for i, (name, parts, choice) in enumerate(cells):
            part = parts[0] if choice is None else parts[combination[position[i]]]
            taken.append((name, part.take(rows)))
        structs, held = _typed_structs(taken)
        tables.append((rows, structs, (taken, held)))
    return tables

