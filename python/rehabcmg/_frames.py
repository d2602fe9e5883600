"""Data frames: a pandas DataFrame of assessments, one row per stay and one
column per IRF-PAI item, grouped through rehabcmg_group_table; a Series or
list of fixed-width records through rehabcmg_group_records. The outputs come
back as a DataFrame with the input's index.

pandas and numpy are imported at the first call of a frame function, so that
the rest of the package works without them.

The work is done column by column with numpy, never value by value in Python:

- text columns are handed over one pointer per row, into one buffer holding
  the column's values separated by NUL bytes (one join and one encoding per
  column and chunk of rows). The buffer is as long as the text itself, so one
  huge cell costs its own size once, not its size times the rows as a
  fixed-width array would;
- number columns are written as decimal digits into fixed-width cells, right
  aligned: the library drops the blanks around a value, so " 4" is "4";
- the results come back as a numpy structured array laid out as
  rehabcmg_result, and each output column is built from its field with numpy
  and pandas' hashing (a text output takes few distinct values, so it is
  decoded once per distinct value).

The grouping itself is all in the library: this module converts values and
lays out buffers.
"""

from __future__ import annotations

import ctypes
import os
import sys
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from typing import Dict, Iterable, List, Optional, Tuple

from rehabcmg._check import options_of
from rehabcmg._contract import MAX_WARNINGS, MESSAGE_SIZE, RECORD_LENGTH, ReturnCode
from rehabcmg._library import ColumnStruct, ExplanationStruct, ResultStruct, WarningStruct, library
from rehabcmg._pipeline import MAX_THREADS, _count
from rehabcmg._records import pack
from rehabcmg._results import describe

#: The 66 items the grouper reads, in record order: the column names a frame
#: gives them under (the XML element names), matched exactly.
ITEMS = (
    "ASMT_SYS_CD", "TRANS_TYPE_CD", "R6", "R12", "R21A",
    "R24A", "R24B", "R24C", "R24D", "R24E", "R24F", "R24G", "R24H", "R24I", "R24J",
    "R39AA", "R39BA", "R39CA", "R39DA", "R39EA", "R39FA", "R39GA", "R39HA", "R39IA",
    "R39JA", "R39LA", "R39MA", "R39NA", "R39OA", "R39PA", "R39QA", "R39RA",
    "R40",
    "R24K", "R24L", "R24M", "R24N", "R24O", "R24P", "R24Q", "R24R", "R24S", "R24T",
    "R24U", "R24V", "R24W", "R24X", "R24Y",
    "GG0130A1", "GG0130B1", "GG0130C1", "GG0130E1", "GG0130F1", "GG0130G1", "GG0130H1",
    "GG0170B1", "GG0170C1", "GG0170D1", "GG0170E1", "GG0170F1", "GG0170I1", "GG0170J1",
    "GG0170K1", "GG0170M1",
    "H0350", "H0400",
)
_ITEM_NAMES = {name: name.encode("ascii") for name in ITEMS}

#: The output columns of group_frame and group_records_frame, in order.
OUTPUT_COLUMNS = ("return_code", "result", "tier", "cmg", "motor_score", "motor_score_value",
                  "cognitive_score", "age", "grouper_version", "library_version", "message")

#: Rows handed to rehabcmg_group_table in one call.
DEFAULT_FRAME_CHUNK_SIZE = 32768
#: Records handed to rehabcmg_group_records in one call (26 MB of records).
DEFAULT_RECORDS_CHUNK_SIZE = 16384
#: The most warnings one call of rehabcmg_check_table writes (400 bytes
#: each, 6.5 MB): a chunk is given room for 4 warnings a row up to this, and
#: never less than MAX_WARNINGS, which hold all of any one row's. A chunk
#: with more warnings is checked in several calls, each from the row where
#: the previous one stopped.
WARNING_BUFFER_LIMIT = 16384

# Whole floats are written out as integers while they are exact.
_EXACT_FLOAT = 2.0 ** 53
_BLANK = 0x20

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
# Values to cells


class _Cells:
    """One item's column of one chunk as the library takes it, with the
    buffers it points into (kept alive until the chunk is grouped) and the rows
    whose value could not be turned into text: (row positions, messages)."""

    __slots__ = ("column", "buffers", "errors")

    def __init__(self, name: bytes, values=None, lengths=None, cells=None, width=0,
                 buffers=(), errors=None):
        self.column = (name, values, lengths, cells, width, width)
        self.buffers = buffers
        self.errors = errors


def _text_cells(name: bytes, text) -> Optional[_Cells]:
    """Cells for an object array of str: one buffer of the values joined by
    NUL bytes, and one pointer per row to a NUL-terminated value. None when a
    value is not a str."""
    try:
        joined = "\0".join(text.tolist())
    except TypeError:
        return None
    data = (joined + "\0").encode("utf-8", "surrogatepass")
    ends = np.flatnonzero(np.frombuffer(data, np.uint8) == 0)
    if len(ends) != len(text):
        return _counted_text_cells(name, text)  # a value holds a NUL byte
    starts = np.empty(len(ends), np.uint64)
    starts[0] = 0
    starts[1:] = ends[:-1] + 1
    starts += np.uint64(_address(data))
    return _Cells(name, values=starts.ctypes.data, buffers=(data, starts))


def _counted_text_cells(name: bytes, text) -> _Cells:
    """Cells with a length per row, for values holding NUL bytes: the library
    then sees the whole value and says when bytes follow a NUL."""
    encoded = [value.encode("utf-8", "surrogatepass") for value in text.tolist()]
    lengths = np.fromiter(map(len, encoded), np.uint64, len(encoded))
    data = b"".join(encoded)
    starts = np.zeros(len(encoded), np.uint64)
    np.cumsum(lengths[:-1], out=starts[1:])
    starts += np.uint64(_address(data))
    return _Cells(name, values=starts.ctypes.data, lengths=lengths.ctypes.data,
                  buffers=(data, starts, lengths))


def _digits(magnitudes, negative=None):
    """Right-aligned decimal digits of unsigned integers, one row of uint8 per
    value, with leading blanks (and a minus sign where `negative`)."""
    count = len(magnitudes)
    width = len(str(int(magnitudes.max()))) if count else 1
    if negative is not None:
        width += 1
    out = np.full((count, width), _BLANK, np.uint8)
    rest = magnitudes.astype(np.uint64)
    first = np.full(count, width - 1, np.intp)
    for position in range(width - 1, -1, -1):
        digit = (rest % np.uint64(10)).astype(np.uint8) + np.uint8(0x30)
        if position == width - 1:
            out[:, position] = digit
        else:
            present = rest > 0
            np.copyto(out[:, position], digit, where=present)
            first[present] = position
        rest //= np.uint64(10)
    if negative is not None:
        rows = np.flatnonzero(negative)
        out[rows, first[rows] - 1] = ord("-")
    return out


def _integer_matrix(values):
    """Digits of an int or uint array."""
    if values.dtype.kind == "u":
        return _digits(values)
    values = values.astype(np.int64, copy=False)
    negative = values < 0
    return _digits(np.abs(values).view(np.uint64), negative if negative.any() else None)


def _float_matrix(values, item: str):
    """Digits of the whole numbers of a float array; blank cells for NaN, and
    for values that are not whole numbers, which are errors."""
    finite = np.isfinite(values)
    whole = finite & (np.trunc(values) == values) & (np.abs(values) < _EXACT_FLOAT)
    integers = np.where(whole, values, 0).astype(np.int64)
    matrix = _integer_matrix(integers)
    matrix[~whole] = _BLANK
    wrong = np.flatnonzero(~whole & ~np.isnan(values))
    return matrix, _float_errors(item, values[wrong], wrong) if len(wrong) else None


def _float_errors(item: str, values, rows):
    hint = ("; an impairment group code is text, such as 01.1: read this column as text "
            "(e.g. pd.read_csv(..., dtype={'R21A': str}))") if item == "R21A" else ""
    messages = []
    for value in values.tolist():
        if abs(value) >= _EXACT_FLOAT and value == value // 1:
            messages.append(f"{item} value {value!r} is too large a number to be written "
                            "out exactly")
        else:
            messages.append(f"{item} value {value!r} is not a whole number{hint}")
    return rows, messages


def _mixed_as_text(values, item: str):
    """An object array holding values other than str (and no missing values)
    as an object array of str, each kind of value converted at once: integers
    to their digits, whole floats to the integer's digits, bytes as UTF-8,
    other objects by str(). Floats that are not whole and booleans are errors
    and left empty."""
    kinds = np.array(list(map(type, values.tolist())), dtype=object)
    text = np.full(len(values), "", dtype=object)
    error_rows, error_messages = [], []
    for kind in set(kinds.tolist()):
        rows = np.flatnonzero(kinds == kind)
        chosen = values[rows]
        if issubclass(kind, str):
            text[rows] = chosen
        elif issubclass(kind, (bool, np.bool_)):
            error_rows.append(rows)
            error_messages += [f"{item} value {value} is True or False, not a value of "
                               "the item" for value in chosen.tolist()]
        elif issubclass(kind, (int, np.integer)):
            text[rows] = chosen.astype(str)
        elif issubclass(kind, (float, np.floating)):
            numbers = chosen.astype(np.float64)
            whole = (np.isfinite(numbers) & (np.trunc(numbers) == numbers)
                     & (np.abs(numbers) < _EXACT_FLOAT))
            text[rows[whole]] = numbers[whole].astype(np.int64).astype(str)
            if not whole.all():
                wrong, messages = _float_errors(item, numbers[~whole], rows[~whole])
                error_rows.append(wrong)
                error_messages += messages
        elif issubclass(kind, (bytes, bytearray)):
            text[rows] = [bytes(value).decode("utf-8", "replace") for value in chosen.tolist()]
        else:
            text[rows] = chosen.astype(str)
    errors = None
    if error_rows:
        rows = np.concatenate(error_rows)
        errors = (rows, error_messages)
    return text, errors


def _object_cells(name: bytes, values, item: str) -> _Cells:
    cells = _text_cells(name, values)
    if cells is not None:
        return cells
    missing = pd.isna(values)
    if missing.any():
        values = values.copy()
        values[missing] = ""
        cells = _text_cells(name, values)
        if cells is not None:
            return cells
    text, errors = _mixed_as_text(values, item)
    cells = _text_cells(name, text)
    cells.errors = errors
    return cells


class _Column:
    """One item column of the frame, brought once into a numpy form that each
    chunk of rows slices: "object" (values), "int" (values, missing mask or
    None), "float" (values, NaN missing) or "bool" (missing mask)."""

    __slots__ = ("item", "name", "kind", "values", "missing")

    def __init__(self, item: str, series):
        self.item, self.name, self.missing = item, _ITEM_NAMES[item], None
        dtype = series.dtype
        if pd.api.types.is_bool_dtype(dtype):
            self.kind, self.values = "bool", series.to_numpy(dtype=object)
            self.missing = series.isna().to_numpy()
        elif pd.api.types.is_integer_dtype(dtype):
            self.kind = "int"
            if isinstance(dtype, np.dtype):
                self.values = series.to_numpy()
            else:  # pandas' nullable integers
                self.missing = series.isna().to_numpy()
                self.values = series.to_numpy(dtype=np.dtype(dtype.numpy_dtype), na_value=0)
                if not self.missing.any():
                    self.missing = None
        elif pd.api.types.is_float_dtype(dtype):
            self.kind = "float"
            self.values = series.to_numpy(dtype=np.float64, na_value=np.nan)
        elif pd.api.types.is_datetime64_any_dtype(dtype):
            self.kind = "object"
            self.values = series.dt.strftime("%Y%m%d").to_numpy(dtype=object)
        else:
            self.kind = "object"
            self.values = np.asarray(series, dtype=object)

    def cells(self, start: int, stop: int) -> _Cells:
        if self.kind == "object":
            return _object_cells(self.name, self.values[start:stop], self.item)
        if self.kind == "bool":
            present = np.flatnonzero(~self.missing[start:stop])
            matrix = np.full((stop - start, 1), _BLANK, np.uint8)
            errors = None
            if len(present):
                errors = (present, [f"{self.item} value {value} is True or False, not a value of "
                                    "the item" for value in self.values[start + present].tolist()])
            return self._fixed(matrix, errors)
        if self.kind == "int":
            matrix = _integer_matrix(self.values[start:stop])
            if self.missing is not None:
                matrix[self.missing[start:stop]] = _BLANK
            return self._fixed(matrix, None)
        matrix, errors = _float_matrix(self.values[start:stop], self.item)
        return self._fixed(matrix, errors)

    def _fixed(self, matrix, errors) -> _Cells:
        matrix = np.ascontiguousarray(matrix)
        return _Cells(self.name, cells=matrix.ctypes.data, width=matrix.shape[1],
                      buffers=(matrix,), errors=errors)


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
    """Groups and checks one chunk into `out` through rehabcmg_check_table,
    call after call from the row where the previous call stopped; each row's
    warning texts go to notes[row], in the library's order."""
    block = np.empty(check.capacity, _warning_dtype)
    written = ctypes.c_size_t(0)
    first = 0
    while first < count:
        done = lib.rehabcmg_check_table(columns, len(columns), count, first, check.options,
                                        out[first:].ctypes.data, block.ctypes.data,
                                        check.capacity, ctypes.byref(written))
        # At least one row is checked when the room holds MAX_WARNINGS.
        if done <= 0 or written.value > check.capacity:
            raise RuntimeError(f"rehabcmg_check_table checked {done} rows from row {first} "
                               f"of {count}, with {written.value} warnings")
        written_rows = block["row"][:written.value].tolist()
        texts = block["text"][:written.value].tolist()
        for row, text in zip(written_rows, texts):
            # The text ends at its NUL: what follows is left from earlier calls.
            text = text.split(b"\0", 1)[0].decode("ascii", "backslashreplace")
            notes.setdefault(row, []).append(text)
        first += done


def _group_table_chunk(columns, count: int, out, known: frozenset, whys=None,
                       check: Optional[_Check] = None,
                       notes: Optional[Dict[int, List[str]]] = None) -> Dict[int, str]:
    """Groups one chunk into `out` (a slice of the result array): explained
    into `whys` when given, checked into `notes` (row: warning texts) when
    `check` is given. Returns the library's message for each row of 99 but
    those in `known`."""
    lib = library()
    # The calls release the GIL for as long as the grouping runs.
    if check is not None:
        _check_table(lib, columns, count, out, check, notes)
    else:
        if whys is None:
            status = lib.rehabcmg_group_table(columns, len(columns), count, out.ctypes.data)
        else:
            status = lib.rehabcmg_explain_table(columns, len(columns), count, out.ctypes.data,
                                                whys.ctypes.data)
        if status != 0:
            raise RuntimeError("the table function refused its arguments")
    details: Dict[int, str] = {}
    unusable = np.flatnonzero(out["return_code"] == ReturnCode.UNUSABLE_INPUT)
    if len(unusable):
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        for row in unusable.tolist():
            if row not in known:
                lib.rehabcmg_group_table_row(columns, len(columns), count, row, None, message,
                                             MESSAGE_SIZE)
                details[row] = message.value.decode("utf-8", "replace")
    return details


def _table_jobs(columns: List[_Column], rows: int, chunk_size: int, results, details: dict,
                whys=None, check: Optional[_Check] = None, warnings=None):
    for start in range(0, rows, chunk_size):
        stop = min(start + chunk_size, rows)
        cells = [column.cells(start, stop) for column in columns]
        structs = (ColumnStruct * len(cells))(*(c.column for c in cells))
        errors: Dict[int, str] = {}
        for c in cells:
            if c.errors is not None:
                for row, message in zip(c.errors[0].tolist(), c.errors[1]):
                    errors.setdefault(row, message)  # the first column's error
        out = results[start:stop]
        why = None if whys is None else whys[start:stop]
        notes: Dict[int, List[str]] = {}

        def work(structs=structs, count=stop - start, out=out, known=frozenset(errors),
                 cells=cells, why=why, notes=notes):
            return _group_table_chunk(structs, count, out, known, why, check, notes)

        def finish(found, start=start, out=out, errors=errors, why=why, notes=notes):
            if errors:
                rows_at_fault = np.fromiter(errors, np.intp, len(errors))
                out[rows_at_fault] = np.zeros(1, _result_dtype)
                out["return_code"][rows_at_fault] = ReturnCode.UNUSABLE_INPUT
                if why is not None:
                    why[rows_at_fault] = np.zeros(1, _explanation_dtype)
                # A row of 99 has no warnings: the library checked the row
                # with the cell it could not be given left empty.
                for row in errors:
                    notes.pop(row, None)
                found.update(errors)
            for row, detail in found.items():
                details[start + row] = detail
            for row, texts in notes.items():
                warnings[start + row] = "; ".join(texts)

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


def _output_frame(results, details: Dict[int, str], index):
    code = results["return_code"].astype(np.int32)
    usable = code != ReturnCode.UNUSABLE_INPUT
    grouped = code == ReturnCode.GROUPED

    result_codes, result_texts = _text_codes(results, "result")
    motor_codes, motor_texts = _text_codes(results, "motor_score")
    motor_numbers = []
    for text in motor_texts:
        try:
            motor_numbers.append(float(text))
        except ValueError:
            motor_numbers.append(np.nan)
    motor_value = np.array(motor_numbers + [np.nan], np.float64)[motor_codes]
    motor_value[~grouped] = np.nan

    words_codes, distinct_codes = pd.factorize(code)
    words = ["" if c == ReturnCode.GROUPED else describe(int(c)) for c in distinct_codes]
    if details:
        rows = np.fromiter(details, np.intp, len(details))
        detail_codes, distinct_details = pd.factorize(
            np.array(list(details.values()), dtype=object))
        # A frame row is a table row: it is said so, as the command says it,
        # rather than in the library's words for every kind of unusable input.
        unusable_words = "table row could not be used"
        words_codes = words_codes.copy()
        words_codes[rows] = len(words) + detail_codes
        words += [f"{unusable_words}; {d}" if d else unusable_words for d in distinct_details]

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
        "grouper_version": _categorical(*_text_codes(results, "grouper_version"), usable),
        "library_version": _categorical(*_text_codes(results, "library_version"), usable),
        "message": _categorical(words_codes, words, None, empty_is_missing=False),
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


def group_frame(df, *, threads: Optional[int] = None, keep=None, progress: bool = False,
                chunk_size: int = DEFAULT_FRAME_CHUNK_SIZE, explain: bool = False,
                check: bool = False, normalize_codes: bool = False):
    """Groups a pandas DataFrame of assessments, one row per stay, through
    rehabcmg_group_table; returns a DataFrame of the outputs with the same
    index, one row per input row, in order.

    Columns named exactly after an item (ASMT_SYS_CD, TRANS_TYPE_CD, R6, R12,
    R21A, R24A..R24Y, R39AA..R39RA, R40, GG0130A1..GG0170M1, H0350, H0400; the
    names in rehabcmg.ITEMS) are the items; other columns are ignored, and an
    item without a column is blank. A value means what a table cell means to
    the library: the blanks around it are dropped and it is placed where the
    grouper reads the item (R21A holds the code itself, "01.1").

    Values that are not text become the item's text:
    - missing values (None, NaN, pd.NA, NaT) are empty;
    - integers are their decimal digits (4 -> "4", which the grouper reads as
      "04"; 20191115 -> "20191115"), and so are whole floats (4.0 -> "4");
    - a float that is not a whole number (5.5, inf) or a boolean makes its row
      unusable: return code 99, with a message naming the item and the value;
    - dates (datetime64 columns) are written YYYYMMDD; bytes are read as
      UTF-8; any other object is written as str() writes it.
    R21A read as numbers (pd.read_csv without dtype=str makes "01.1" 1.1) cannot
    be told back into its code ("04.110" and "04.11" are both 4.11): read it as
    text.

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
    - message (category): "" for a grouped row, else the return code in words,
      and for 99 "; " and why the row could not be used.
    Every text output is missing (NaN) for return code 99. The texts are
    categories because they take few distinct values: a million rows hold a
    code per row and each text once.

    An item named by two columns makes every row 99 ("the item R21A is given
    twice"). Raises TypeError when df is not a DataFrame.

    With explain=True (through rehabcmg_explain_table) the columns of
    EXPLAIN_COLUMNS follow: rule_set, ric, cmg_table, tier_rule (category),
    cmg_row, tier_row (Int32) and tier_codes (the deciding code, or both codes
    of a pair joined by a blank), as rehabcmg.explain() gives them; missing for
    a row that was not grouped, and cmg_row and tier_row where the result has
    no row (CMG "0000", tier rule "none").

    With check=True or normalize_codes=True (True or False, nothing else) the
    rows go through rehabcmg_check_table instead, and a `warnings` column
    follows the outputs: each row's warning texts, as rehabcmg.check() gives
    them, joined by "; ", and "" for a row without any (a row of 99 has
    none). check=True alone groups exactly as without it;
    normalize_codes=True groups every diagnosis code in the form its rule
    set compares, and lists each code so rewritten. A check cannot be
    combined with explain=True in one call (ValueError): group the frame
    twice, once with each.
    """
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
    rows = len(df)
    columns = [_Column(label, df.iloc[:, i]) for i, label in enumerate(df.columns)
               if isinstance(label, str) and label in _ITEM_NAMES]
    results = np.zeros(rows, _result_dtype)
    whys = np.zeros(rows, _explanation_dtype) if explain else None
    check_with = _Check(options, chunk_size) if checking else None
    warnings = np.full(rows, "", dtype=object) if checking else None
    details: Dict[int, str] = {}
    _run(_table_jobs(columns, rows, chunk_size, results, details, whys, check_with, warnings),
         threads, _Progress(rows, progress))
    out = _output_frame(results, details, df.index)
    if whys is not None:
        for name, values in _explanation_columns(whys).items():
            out[name] = values
    if warnings is not None:
        out["warnings"] = warnings
    if not positions:
        return out
    frame = df.iloc[:, positions].copy()
    for name in out.columns:
        frame[name] = out[name].array
    return frame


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
    return _output_frame(results, {}, index)
