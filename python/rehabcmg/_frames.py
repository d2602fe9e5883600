"""Data frames: a pandas DataFrame of assessments, one row per stay and one
column per IRF-PAI item, grouped through the library's functions for tables
of typed cells (rehabcmg_group_typed_table); a Series or list of fixed-width
records through rehabcmg_group_records. The outputs come back as a DataFrame
with the input's index.

pandas and numpy are imported at the first call of a frame function, so that
the rest of the package works without them.

The columns' names are read by the library (rehabcmg_match_columns), and
each column is handed over as what it holds, never converted into the
item's text here: the library turns every cell into the item's text by its
one rule, and words every row's message.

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
  kind; the rows are then grouped in one table per combination of kinds;
- the results come back as a numpy structured array laid out as
  rehabcmg_result, and each output column is built from its field with numpy
  and pandas' hashing (a text output takes few distinct values, so it is
  decoded once per distinct value, and each distinct message asked of the
  library once).
"""

from __future__ import annotations

import ctypes
import os
import sys
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, Iterable, List, Optional, Tuple

from rehabcmg import _cells
from rehabcmg._catalog import match_columns
from rehabcmg._check import options_of
from rehabcmg._contract import (
    MAX_WARNINGS,
    MESSAGE_SIZE,
    RECORD_LENGTH,
    CellType,
    ColumnStatus,
    InputKind,
    MissingMarker,
    ReturnCode,
)
from rehabcmg._library import (
    ExplanationStruct,
    ResultStruct,
    TypedColumnStruct,
    WarningStruct,
    library,
)
from rehabcmg._pipeline import MAX_THREADS, _count
from rehabcmg._records import pack
from rehabcmg._results import row_message

#: The output columns of group_frame and group_records_frame, in order.
OUTPUT_COLUMNS = ("return_code", "result", "tier", "cmg", "motor_score", "motor_score_value",
                  "cognitive_score", "age", "grouper_version", "library_version", "message")

#: Rows handed to the library's table functions in one call.
DEFAULT_FRAME_CHUNK_SIZE = 32768
#: Records handed to rehabcmg_group_records in one call (26 MB of records).
DEFAULT_RECORDS_CHUNK_SIZE = 16384
#: The most warnings one call of rehabcmg_check_typed_table writes (400 bytes
#: each, 6.5 MB): a chunk is given room for 4 warnings a row up to this, and
#: never less than MAX_WARNINGS, which hold all of any one row's. A chunk
#: with more warnings is checked in several calls, each from the row where
#: the previous one stopped.
WARNING_BUFFER_LIMIT = 16384

np = None  # numpy and pandas, once a frame function has imported them
pd = None
_result_dtype = None
_explanation_dtype = None
_warning_dtype = None


def _structure_dtype(numpy, structure):
    """A numpy dtype laid out as a ctypes structure of int and char fields."""
    names, formats, offsets = [], [], []
    for name, kind in structure._fields_:
        names.append(name)
        offsets.append(getattr(structure, name).offset)
        if kind is ctypes.c_int32:
            formats.append("=i4")
        elif kind is ctypes.c_int64:
            formats.append("=i8")
        else:
            formats.append(f"S{ctypes.sizeof(kind)}")
    return numpy.dtype({"names": names, "formats": formats, "offsets": offsets,
                        "itemsize": ctypes.sizeof(structure)})


def _require_pandas() -> None:
    global np, pd, _result_dtype, _explanation_dtype, _warning_dtype
    if pd is not None:
        return
    try:
        import numpy
        import pandas
    except ImportError as error:
        raise ImportError("the rehabcmg frame functions need pandas and numpy, which "
                          f"cannot be imported: {error}") from error
    _result_dtype = _structure_dtype(numpy, ResultStruct)
    _warning_dtype = _structure_dtype(numpy, WarningStruct)
    # One rehabcmg_explanation; its pair of codes as two fields of their own.
    names, formats, offsets = [], [], []
    for name, kind in ExplanationStruct._fields_:
        offset = getattr(ExplanationStruct, name).offset
        if name == "tier_codes":
            size = ctypes.sizeof(kind) // 2
            names += ["tier_code_1", "tier_code_2"]
            formats += [f"S{size}", f"S{size}"]
            offsets += [offset, offset + size]
            continue
        names.append(name)
        offsets.append(offset)
        formats.append("=i4" if kind is ctypes.c_int32 else f"S{ctypes.sizeof(kind)}")
    _explanation_dtype = numpy.dtype({"names": names, "formats": formats, "offsets": offsets,
                                      "itemsize": ctypes.sizeof(ExplanationStruct)})
    np, pd = numpy, pandas


def _address(data: bytes) -> int:
    """Where the bytes of a bytes object are (no copy)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value


# ---------------------------------------------------------------------------
# Columns to typed cells


def _pointer(array) -> Optional[int]:
    return None if array is None else array.ctypes.data


class _Part:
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

    def take(self, rows) -> "_Part":
        """The part's cells of these rows, in their order."""
        def taken(array):
            return None if array is None else array[rows]
        return _Part(self.type, taken(self.data), taken(self.pointers), taken(self.lengths),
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


def _text_part(texts, at=None, cell_type: int = CellType.TEXT) -> _Part:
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
    return _Part(cell_type, pointers=_spread(starts, at), lengths=_spread(lengths, at),
                 buffers=(data,))


def _spread(given, at):
    """Per row of the chunk, the pointer (or length) given for each row of
    `at`, and NULL (0) for the others; `given` itself when `at` is None."""
    if at is None:
        return given
    out = np.zeros(len(at), np.uint64)
    out[at] = given
    return out


def _counted_text_part(encoded: List[bytes], at=None, cell_type: int = CellType.TEXT) -> _Part:
    """A text part with a length per row: for values holding NUL bytes (the
    library then sees the whole value and says when bytes follow a NUL) and
    for bytes values. `at` as for _text_part."""
    lengths = np.fromiter(map(len, encoded), np.uint64, len(encoded))
    data = b"".join(encoded)
    starts = np.zeros(len(encoded), np.uint64)
    np.cumsum(lengths[:-1], out=starts[1:])
    starts += np.uint64(_address(data))
    return _Part(cell_type, pointers=_spread(starts, at), lengths=_spread(lengths, at),
                 buffers=(data,))


#: The kinds of value an object column's cells are turned into cells of all
#: at once by numpy: the numpy type of their cells.
_NUMPY_KINDS = {_cells.BOOL: (CellType.BOOL8, "?"), _cells.INT: (CellType.INT64, "q"),
                _cells.FLOAT: (CellType.DOUBLE, "d")}


def _kind_parts(kind: int, values, rows, count: int, where) -> List[Tuple[_Part, object]]:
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
            return [(_Part(cell_type, spread(_cells.CELL_FORMATS[cell_type], cells, rows),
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
            part = _Part(cell_type, spread(_cells.CELL_FORMATS[cell_type], cells, at),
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


def _text_with_nan(values) -> Optional[_Part]:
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


def _object_parts(values, where, last: int = _TEXT) -> Tuple[List[_Part], object, int]:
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
    parts: List[_Part] = []
    choice = np.zeros(count, np.int16)  # a missing cell: part 0, which does not hold it
    for kind in np.unique(kinds[kinds >= 0]).tolist():
        for part, rows in _kind_parts(kind, values, np.flatnonzero(kinds == kind), count, where):
            choice[rows] = len(parts)
            parts.append(part)
    return parts, (choice if len(parts) > 1 else None), _KINDS


class _Column:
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

    def cells(self, start: int, stop: int) -> Tuple[List[_Part], object]:
        """The parts of rows start to stop, and which part holds each row's
        cell (None: the one part)."""
        present = None if self.present is None else self.present[start:stop]
        if self.kind == "typed":
            return [_Part(self.cell_type, self.data[start:stop], present=present,
                          missing=self.missing)], None
        if self.kind == "text":
            texts = self.values[start:stop]
            return [_text_part(texts if present is None else texts[present], present)], None
        parts, choice, self.last = _object_parts(self.values[start:stop], self.where(start),
                                                 self.last)
        return parts, choice


# ---------------------------------------------------------------------------
# Chunks through the library


class _Progress:
    """A progress bar on standard error: tqdm's when it can be imported, else
    one line rewritten in place."""

    def __init__(self, total: int, enabled: bool):
        self.total, self.done, self.bar, self.enabled = total, 0, None, enabled
        if not enabled:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            self._write()
        else:
            self.bar = tqdm(total=total, unit="row", unit_scale=True, file=sys.stderr,
                            desc="rehabcmg")

    def _write(self) -> None:
        sys.stderr.write(f"\rrehabcmg: {self.done:,} of {self.total:,} rows grouped")
        sys.stderr.flush()

    def update(self, rows: int) -> None:
        self.done += rows
        if self.bar is not None:
            self.bar.update(rows)
        elif self.enabled:
            self._write()

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        elif self.enabled:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _run(jobs: Iterable[Tuple[int, object, object]], threads: int, progress: _Progress) -> None:
    """Runs the jobs, each (rows, work, finish): `work` (the C calls) on a pool
    of `threads` threads while the calling thread prepares the next jobs, then
    finish(what work returned) on the calling thread, job after job in order.
    At most 2 * threads jobs are held at once, which bounds the memory."""
    pool = ThreadPoolExecutor(max_workers=threads, thread_name_prefix="rehabcmg")
    pending: deque = deque()

    def finish_oldest() -> None:
        rows, finish, future = pending.popleft()
        finish(future.result())
        progress.update(rows)

    try:
        for rows, work, finish in jobs:
            pending.append((rows, finish, pool.submit(work)))
            if len(pending) > 2 * threads:
                finish_oldest()
        while pending:
            finish_oldest()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        progress.close()


def _threads(threads: Optional[int]) -> int:
    count = (os.cpu_count() or 1) if threads is None else _count(threads, "threads")
    return min(count, MAX_THREADS)


class _Check:
    """What a checked grouping of the frame needs: the options of the check
    functions and the room for warnings of one call."""

    __slots__ = ("options", "capacity")

    def __init__(self, options: int, chunk_size: int):
        self.options = options
        self.capacity = max(MAX_WARNINGS, min(4 * chunk_size, WARNING_BUFFER_LIMIT))


def _check_table(lib, columns, count: int, out, check: _Check, notes: Dict[int, List[str]]):
    """Groups and checks one table into `out` through rehabcmg_check_typed_table,
    call after call from the row where the previous call stopped; each row's
    warning texts go to notes[row], in the library's order."""
    block = np.empty(check.capacity, _warning_dtype)
    written = ctypes.c_size_t(0)
    first = 0
    while first < count:
        done = lib.rehabcmg_check_typed_table(columns, len(columns), count, first, check.options,
                                              out[first:].ctypes.data, block.ctypes.data,
                                              check.capacity, ctypes.byref(written))
        # At least one row is checked when the room holds MAX_WARNINGS.
        if done <= 0 or written.value > check.capacity:
            raise RuntimeError(f"rehabcmg_check_typed_table checked {done} rows from row {first} "
                               f"of {count}, with {written.value} warnings")
        written_rows = block["row"][:written.value].tolist()
        texts = block["text"][:written.value].tolist()
        for row, text in zip(written_rows, texts):
            # The text ends at its NUL: what follows is left from earlier calls.
            text = text.split(b"\0", 1)[0].decode("ascii", "backslashreplace")
            notes.setdefault(row, []).append(text)
        first += done


def _group_table(columns, count: int, out, whys=None, check: Optional[_Check] = None,
                 notes: Optional[Dict[int, List[str]]] = None) -> Dict[int, str]:
    """Groups one table of typed columns into `out` (an array of
    rehabcmg_result): explained into `whys` when given, checked into `notes`
    (row: warning texts) when `check` is given. Returns the library's
    description of why each row of 99 could not be used, by row."""
    lib = library()
    # The calls release the GIL for as long as the grouping runs.
    if check is not None:
        _check_table(lib, columns, count, out, check, notes)
    else:
        if whys is None:
            status = lib.rehabcmg_group_typed_table(columns, len(columns), count, out.ctypes.data)
        else:
            status = lib.rehabcmg_explain_typed_table(columns, len(columns), count,
                                                      out.ctypes.data, whys.ctypes.data)
        if status != 0:
            raise RuntimeError("the table function refused its arguments")
    details: Dict[int, str] = {}
    unusable = np.flatnonzero(out["return_code"] == ReturnCode.UNUSABLE_INPUT)
    if len(unusable):
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        for row in unusable.tolist():
            lib.rehabcmg_group_typed_table_row(columns, len(columns), count, row, None, message,
                                               MESSAGE_SIZE)
            details[row] = message.value.decode("utf-8", "replace")
    return details


def _typed_structs(named_parts) -> Tuple[object, list]:
    """The rehabcmg_typed_column array of (name, part) pairs, and what it
    points into that is not held elsewhere (the validity bitmaps)."""
    fields, held = [], []
    for name, part in named_parts:
        struct, validity = part.struct(name)
        fields.append(struct)
        held.append(validity)
    return (TypedColumnStruct * len(fields))(*fields), held


def _chunk_tables(columns: List[_Column], start: int, stop: int):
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


def _table_jobs(columns: List[_Column], rows: int, chunk_size: int, results, details: dict,
                whys=None, check: Optional[_Check] = None, notes_out=None):
    for start in range(0, rows, chunk_size):
        stop = min(start + chunk_size, rows)
        tables = _chunk_tables(columns, start, stop)
        out = results[start:stop]
        why = None if whys is None else whys[start:stop]

        def work(tables=tables, count=stop - start, out=out, why=why):
            found: Dict[int, str] = {}
            notes: Dict[int, List[str]] = {}
            for rows_of, structs, _held in tables:
                if rows_of is None:
                    found.update(_group_table(structs, count, out, why, check, notes))
                    continue
                part_out = np.zeros(len(rows_of), _result_dtype)
                part_why = None if why is None else np.zeros(len(rows_of), _explanation_dtype)
                part_notes: Dict[int, List[str]] = {}
                part_found = _group_table(structs, len(rows_of), part_out, part_why, check,
                                          part_notes)
                out[rows_of] = part_out
                if why is not None:
                    why[rows_of] = part_why
                rows_list = rows_of.tolist()
                found.update((rows_list[row], text) for row, text in part_found.items())
                notes.update((rows_list[row], texts) for row, texts in part_notes.items())
            return found, notes

        def finish(done, start=start):
            found, notes = done
            for row, detail in found.items():
                details[start + row] = detail
            for row, texts in notes.items():
                notes_out[start + row] = "; ".join(texts)

        yield stop - start, work, finish


# ---------------------------------------------------------------------------
# Results to columns


def _text_codes(results, field: str):
    """The distinct texts of a text field of the results, each decoded once
    and with the blanks around it dropped, and each row's index into them.
    A field of up to 8 bytes is hashed as one 64-bit number per row."""
    count = len(results)
    offset = _result_dtype.fields[field][1]
    size = _result_dtype.fields[field][0].itemsize
    raw = np.zeros((count, 8), np.uint8)
    raw[:, :size] = results.view(np.uint8).reshape(count, _result_dtype.itemsize)[
        :, offset:offset + size]
    ended = np.zeros(count, bool)
    for position in range(size):  # what follows the NUL is not the text
        byte = raw[:, position]
        ended |= byte == 0
        byte[ended] = 0
    codes, distinct = pd.factorize(raw.view(np.uint64).ravel())
    texts = [bytes(row).split(b"\0", 1)[0].decode("latin-1").strip(" ")
             for row in np.asarray(distinct, np.uint64).view(np.uint8).reshape(-1, 8)]
    return codes, texts


def _categorical(codes, texts: List[str], present, empty_is_missing: bool = True):
    """A Categorical of texts[codes[i]], missing where not `present` (and
    where the text is "" when `empty_is_missing`); sorted categories."""
    categories = sorted({t for t in texts if t or not empty_is_missing})
    rank = {text: i for i, text in enumerate(categories)}
    remap = np.array([rank.get(t, -1) for t in texts] + [-1], np.intp)
    out = remap[codes]  # a code of -1 takes the last entry, -1
    if present is not None:
        out[~present] = -1
    return pd.Categorical.from_codes(out, categories=categories)


def _messages(results, code, details: Dict[int, str], input_kind: int, results_found,
              versions_found):
    """The message column: the library's message of each row
    (rehabcmg_row_message), asked once for each distinct return code, result
    and grouper_version (what a row's message is made of; `results_found`
    and `versions_found` are their _text_codes), and once for each distinct
    description of a row of 99."""
    result_codes, result_texts = results_found
    version_codes, version_texts = versions_found
    code_codes, _ = pd.factorize(code)
    key = ((code_codes.astype(np.int64) * len(result_texts) + result_codes) * len(version_texts)
           + version_codes)
    key_codes, distinct = pd.factorize(key)
    firsts = np.unique(key_codes, return_index=True)[1]
    base, size = results.ctypes.data, results.itemsize
    words = [row_message(input_kind, int(code[row]), base + row * size) for row in firsts.tolist()]
    if details:
        rows = np.fromiter(details, np.intp, len(details))
        detail_codes, distinct_details = pd.factorize(
            np.array(list(details.values()), dtype=object))
        key_codes = key_codes.copy()
        key_codes[rows] = len(words) + detail_codes
        words += [row_message(input_kind, ReturnCode.UNUSABLE_INPUT, None, d)
                  for d in distinct_details]
    return _categorical(key_codes, words, None, empty_is_missing=False)


def _output_frame(results, details: Dict[int, str], index, input_kind: int):
    code = results["return_code"].astype(np.int32)
    usable = code != ReturnCode.UNUSABLE_INPUT
    grouped = code == ReturnCode.GROUPED

    result_codes, result_texts = _text_codes(results, "result")
    versions = _text_codes(results, "grouper_version")
    motor_codes, motor_texts = _text_codes(results, "motor_score")
    motor_numbers = []
    for text in motor_texts:
        try:
            motor_numbers.append(float(text))
        except ValueError:
            motor_numbers.append(np.nan)
    motor_value = np.array(motor_numbers + [np.nan], np.float64)[motor_codes]
    motor_value[~grouped] = np.nan

    def integers(field: str):
        return pd.arrays.IntegerArray(results[field].astype(np.int32), ~usable)

    columns = {
        "return_code": code,
        "result": _categorical(result_codes, result_texts, grouped),
        "tier": _categorical(result_codes, [t[:1] for t in result_texts], grouped),
        "cmg": _categorical(result_codes, [t[1:] for t in result_texts], grouped),
        "motor_score": _categorical(motor_codes, motor_texts, usable),
        "motor_score_value": motor_value,
        "cognitive_score": integers("cognitive_score"),
        "age": integers("age"),
        "grouper_version": _categorical(*versions, usable),
        "library_version": _categorical(*_text_codes(results, "library_version"), usable),
        "message": _messages(results, code, details, input_kind, (result_codes, result_texts),
                             versions),
    }
    return pd.DataFrame(columns, index=index, copy=False)


# ---------------------------------------------------------------------------
# The public functions


EXPLAIN_COLUMNS = ("rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes")


def _explanation_columns(whys) -> dict:
    """The explanation columns of group_frame(explain=True), built by numpy
    and pandas from the array of rehabcmg_explanation structures."""
    grouped = whys["tier_rule"] != b""

    def text(field: str):
        values = whys[field]
        codes, texts = pd.factorize(values)
        shown = [t.decode("ascii") for t in texts]
        return _categorical(codes, shown, grouped)

    def row(field: str):
        numbers = whys[field].astype(np.int32)
        return pd.arrays.IntegerArray(numbers, ~grouped | (numbers == 0))

    first = np.char.decode(whys["tier_code_1"], "ascii")
    second = np.char.decode(whys["tier_code_2"], "ascii")
    joined = np.where(second != "", np.char.add(np.char.add(first, " "), second), first).astype(object)
    joined[~grouped] = None
    return {
        "rule_set": text("rule_set"),
        "ric": text("ric"),
        "cmg_table": text("cmg_table"),
        "cmg_row": row("cmg_row"),
        "tier_rule": text("tier_rule"),
        "tier_row": row("tier_row"),
        "tier_codes": joined,
    }


def _kept_positions(frame, keep, added=()) -> List[int]:
    if keep is None:
        return []
    if isinstance(keep, (list, tuple)) or isinstance(keep, (pd.Index, pd.Series, np.ndarray)):
        names = list(keep)
    else:
        names = [keep]
    positions: List[int] = []
    seen = []
    for name in names:
        if isinstance(name, str) and (name in OUTPUT_COLUMNS or name in added):
            raise ValueError(f"the kept column {name!r} has the name of an output column; "
                             "rename it first (e.g. with DataFrame.rename)")
        if name in seen:
            raise ValueError(f"the column {name!r} is kept twice")
        seen.append(name)
        found = [i for i, label in enumerate(frame.columns) if label == name]
        if not found:
            raise KeyError(f"no column {name!r} to keep")
        positions += found
    return positions


def item_columns(df, stacklevel: Optional[int]) -> List[Tuple[int, bytes, object]]:
    """The columns of df that the library takes as items, each (position,
    name, label), from the library's reading of the names
    (rehabcmg_match_columns): a column named exactly after an item, and a
    second one naming the same item (which makes every row unusable). A
    near miss or a repeated item is a ColumnNameWarning, a frame without any
    item column a ValueError, both in the library's words (the warnings
    `stacklevel` frames up, none when it is None). A label that is not a str
    names nothing."""
    labels = list(df.columns)
    statuses = match_columns([label if isinstance(label, str) else None for label in labels],
                             None if stacklevel is None else stacklevel + 1)
    return [(i, str.encode(label, "utf-8", "surrogatepass"), label)
            for i, (label, status) in enumerate(zip(labels, statuses))
            if status in (ColumnStatus.ITEM, ColumnStatus.REPEATED)]


def group_frame(df, *, threads: Optional[int] = None, keep=None, progress: bool = False,
                chunk_size: int = DEFAULT_FRAME_CHUNK_SIZE, explain: bool = False,
                check: bool = False, normalize_codes: bool = False):
    """Groups a pandas DataFrame of assessments, one row per stay, through
    the library's functions for tables of typed cells
    (rehabcmg_group_typed_table); returns a DataFrame of the outputs with the
    same index, one row per input row, in order.

    Columns named exactly after an item (ASMT_SYS_CD, TRANS_TYPE_CD, R6, R12,
    R21A, R24A..R24Y, R39AA..R39RA, R40, GG0130A1..GG0170M1, H0350, H0400; the
    names in rehabcmg.ITEMS) are the items; an item without a column is
    blank. The library reads the names (rehabcmg_match_columns): a name that
    is an item's but for its case, blanks, marks or a reader's suffix ("r40",
    "R24 B", "R40.1") is ignored with a ColumnNameWarning; a second column
    naming an item is a ColumnNameWarning too, and makes every row unusable;
    a frame without any item column raises ValueError. The warnings and the
    error are in the library's words. Other columns are ignored.

    Each column is handed over as what it holds, and the library turns each
    cell into the item's text by its one rule: text is the item's value (the
    blanks around it dropped; R21A holds the code itself, "01.1"); a whole
    number is its digits (4 is "4", which the grouper reads as "04"); a date
    or a timestamp at midnight UTC is YYYYMMDD in a date item; a missing cell
    (None, NaN, pd.NA, NaT) is blank. A number that is not whole, any number
    in R21A or a diagnosis code (pd.read_csv reads "01.1" as 1.1), a date in
    an item that is no date, a time of day or a truth value makes its row
    unusable: return code 99 with the library's message. numpy columns go as
    their buffers, pandas' nullable ones with a validity bitmap, sparse ones
    densified; an object column's cells go by their kind: str, bytes, int,
    float, bool, Decimal, date, datetime and their numpy and pandas kinds.
    A cell of any other type (a timedelta, a list) raises TypeError naming
    the column, and so does a column of a dtype that holds no item's value
    (timedelta64, complex).

    `keep`: a column name or a list of them, copied first into the result (a
    name that is none of df's columns raises KeyError, one that is the name
    of an output column, or of a column that explain or check adds,
    ValueError). `threads` (default: the number of processors,
    at most 8) threads run the library's calls on chunks of `chunk_size` rows
    while the calling thread lays out the next chunks. `progress` shows a bar
    on standard error (tqdm's when installed), updated per chunk.

    The output columns, after the kept ones:
    - return_code (int32);
    - result, tier, cmg (category): the tier letter and CMG, missing unless
      the row was grouped (return code 0);
    - motor_score (category): as the library writes it ("70", "52.3"; "0.0"
      for an assessment that failed screening); motor_score_value (float64)
      the same as a number, NaN unless grouped;
    - cognitive_score, age (Int32, pandas' nullable integers): as the library
      writes them (0 where screening stops before them), missing (pd.NA) for
      return code 99, where the library computes nothing: a 0 there would
      pass for an age in sums and means;
    - grouper_version (category): the rule set of the discharge date, missing
      when the date lies in no band; library_version (category);
    - message (category): the library's message of the row
      (rehabcmg_row_message of a table row): "" for a grouped row (or what is
      worth knowing of its group), else the return code in words, and for 99
      "table row could not be used; " and why.
    Every text output is missing (NaN) for return code 99. The texts are
    categories because they take few distinct values: a million rows hold a
    code per row and each text once.

    Raises TypeError when df is not a DataFrame.

    With explain=True (through rehabcmg_explain_typed_table) the columns of
    EXPLAIN_COLUMNS follow: rule_set, ric, cmg_table, tier_rule (category),
    cmg_row, tier_row (Int32) and tier_codes (the deciding code, or both codes
    of a pair joined by a blank), as rehabcmg.explain() gives them; missing for
    a row that was not grouped, and cmg_row and tier_row where the result has
    no row (CMG "0000", tier rule "none").

    With check=True or normalize_codes=True (True or False, nothing else) the
    rows go through rehabcmg_check_typed_table instead, and a `warnings` column
    follows the outputs: each row's warning texts, as rehabcmg.check() gives
    them, joined by "; ", and "" for a row without any (a row of 99 has
    none). check=True alone groups exactly as without it;
    normalize_codes=True groups every diagnosis code in the form its rule
    set compares, and lists each code so rewritten. A check cannot be
    combined with explain=True in one call (ValueError): group the frame
    twice, once with each.
    """
    return _group_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=explain, check=check, normalize_codes=normalize_codes,
                        stacklevel=2)


def _group_frame(df, *, threads, keep, progress, chunk_size, explain, check, normalize_codes,
                 stacklevel: Optional[int]):
    """group_frame; the column names' warnings are issued `stacklevel`
    frames up from here, or not at all when it is None (the partitions of a
    Dask frame, whose names were read once for the whole frame)."""
    _require_pandas()
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
    options = options_of(normalize_codes)
    if not isinstance(check, bool):
        raise TypeError(f"check must be True or False, not {type(check).__name__}")
    checking = check or normalize_codes
    if checking and explain:
        raise ValueError("explain=True cannot be combined with check=True or "
                         "normalize_codes=True in one call; group the frame once with each")
    threads = _threads(threads)
    chunk_size = _count(chunk_size, "chunk_size")
    added = (EXPLAIN_COLUMNS if explain else ()) + (("warnings",) if checking else ())
    positions = _kept_positions(df, keep, added)
    library()
    found = item_columns(df, None if stacklevel is None else stacklevel + 1)
    columns = [_Column(name, label, df.iloc[:, i]) for i, name, label in found]
    rows = len(df)
    results = np.zeros(rows, _result_dtype)
    whys = np.zeros(rows, _explanation_dtype) if explain else None
    check_with = _Check(options, chunk_size) if checking else None
    notes = np.full(rows, "", dtype=object) if checking else None
    details: Dict[int, str] = {}
    _run(_table_jobs(columns, rows, chunk_size, results, details, whys, check_with, notes),
         threads, _Progress(rows, progress))
    out = _output_frame(results, details, df.index, InputKind.TABLE_ROW)
    if whys is not None:
        for name, values in _explanation_columns(whys).items():
            out[name] = values
    if notes is not None:
        out["warnings"] = notes
    if not positions:
        return out
    frame = df.iloc[:, positions].copy()
    for name in out.columns:
        frame[name] = out[name].array
    return frame


#: group_frame under the name the library and the other hosts give grouping
#: a table; the same function.
group_table = group_frame


def explain_table(df, *, threads: Optional[int] = None, keep=None, progress: bool = False,
                  chunk_size: int = DEFAULT_FRAME_CHUNK_SIZE):
    """group_frame(df, explain=True): the outputs and the explanation of
    every row (rehabcmg_explain_typed_table), as the other hosts name it."""
    return _group_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=True, check=False, normalize_codes=False, stacklevel=2)


def check_table(df, *, normalize_codes: bool = False, threads: Optional[int] = None, keep=None,
                progress: bool = False, chunk_size: int = DEFAULT_FRAME_CHUNK_SIZE):
    """group_frame(df, check=True, normalize_codes=...): the outputs and the
    warnings of every row (rehabcmg_check_typed_table), as the other hosts
    name it."""
    return _group_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=False, check=True, normalize_codes=normalize_codes,
                        stacklevel=2)


class _RecordBuffers:
    """Fixed-width buffers for chunks of records, RECORD_LENGTH bytes a record,
    used in turn. A chunk of 16,384 records is 26 MB: a fresh buffer for each
    would have the system hand over and clear that much memory every time,
    which costs about as much as the grouping. A buffer is taken again only
    once its chunk's job has finished: _run holds at most 2 * threads jobs
    while the next chunk is packed, so 2 * threads + 1 buffers are enough."""

    def __init__(self, threads: int, chunk_size: int):
        self.buffers = [None] * (2 * threads + 1)
        self.chunk_size = chunk_size
        self.next = 0

    def pack(self, values, start: int):
        """A chunk of records (an object array) laid out in the next buffer:
        numpy copies str and bytes records in one go (a longer record is cut,
        a shorter one ends at NUL padding and reads as blank from there)."""
        slot = self.next
        self.next = (slot + 1) % len(self.buffers)
        if pd.api.types.infer_dtype(values, skipna=False) in ("string", "bytes", "empty"):
            if self.buffers[slot] is None:
                self.buffers[slot] = np.empty(self.chunk_size, dtype=f"S{RECORD_LENGTH}")
            packed = self.buffers[slot][:len(values)]
            try:
                packed[:] = values.tolist()
                return packed
            except UnicodeEncodeError:
                pass  # characters outside ASCII: one byte per character, as group() does
        return np.frombuffer(pack(values.tolist(), start), dtype=f"S{RECORD_LENGTH}")


def group_records_frame(records, *, threads: Optional[int] = None, progress: bool = False,
                        chunk_size: int = DEFAULT_RECORDS_CHUNK_SIZE):
    """Groups fixed-width records through rehabcmg_group_records, as group()
    groups each, and returns the DataFrame group_frame returns (without kept
    columns). `records` is a pandas Series (its index is kept) or any iterable
    of records, str or bytes; a str is one byte per character. A record that
    is not one raises TypeError naming its index counted from 0. Threads,
    chunks and progress as for group_frame."""
    _require_pandas()
    if isinstance(records, (str, bytes, bytearray, memoryview)):
        raise TypeError(f"records is a single {type(records).__name__}, not an iterable of "
                        "records; wrap one record in a list")
    threads = _threads(threads)
    chunk_size = _count(chunk_size, "chunk_size")
    library()
    if isinstance(records, pd.Series):
        index, values = records.index, records.to_numpy(dtype=object)
    else:
        if not isinstance(records, (list, np.ndarray)):
            records = list(records)
        values = np.empty(len(records), dtype=object)
        values[:] = records
        index = pd.RangeIndex(len(values))
    rows = len(values)
    results = np.zeros(rows, _result_dtype)

    buffers = _RecordBuffers(threads, chunk_size)

    def jobs():
        for start in range(0, rows, chunk_size):
            stop = min(start + chunk_size, rows)
            packed = buffers.pack(values[start:stop], start)
            out = results[start:stop]

            def work(packed=packed, out=out):
                status = library().rehabcmg_group_records(
                    packed.ctypes.data_as(ctypes.c_char_p), RECORD_LENGTH, len(out),
                    out.ctypes.data)
                if status != 0:
                    raise RuntimeError("rehabcmg_group_records refused its arguments")
                return {}

            yield stop - start, work, lambda found: None

    _run(jobs(), threads, _Progress(rows, progress))
    return _output_frame(results, {}, index, InputKind.RECORD)
