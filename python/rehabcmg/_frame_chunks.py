"""The chunks of a frame through the library: each chunk of rows is one job,
whose work (the C calls, which release the GIL) runs on the worker threads
of in_order while the calling thread lays out the next chunks, and whose
outputs the calling thread then keeps, chunk after chunk in order.

Imported by the frame functions only, once numpy and pandas can be.
"""

from __future__ import annotations

import ctypes
from collections import deque
from contextlib import closing
from typing import Callable, Dict, Iterable, List, Optional, Tuple

import numpy as np
import pandas as pd

from rehabcmg._contract import MAX_WARNINGS, MESSAGE_SIZE, RECORD_LENGTH, ReturnCode
from rehabcmg._library import library
from rehabcmg._progress import Progress
from rehabcmg._records import pack
from rehabcmg._result_arrays import EXPLANATION_DTYPE, RESULT_DTYPE, WARNING_DTYPE
from rehabcmg._scheduler import in_order
from rehabcmg._typed_columns import Column, chunk_tables

#: One job: the rows it holds, its work (run on a worker thread) and what the
#: calling thread does with what the work returned.
Job = Tuple[int, Callable[[], object], Callable[[object], None]]


def run(jobs: Iterable[Job], threads: int, progress: Progress) -> None:
    """Runs the jobs: each work on a pool of `threads` threads while the
    calling thread prepares the next jobs (in_order), then its finish, with
    what the work returned, on the calling thread, job after job in order;
    each job's rows counted in `progress`, which is closed at the end."""
    held: deque = deque()  # (rows, finish) of each job given to in_order

    def works():
        for rows, work, finish in jobs:
            held.append((rows, finish))
            yield work

    try:
        with closing(in_order(works(), threads)) as done:
            for returned in done:
                rows, finish = held.popleft()
                finish(returned)
                progress.update(rows)
    finally:
        progress.close()


class Check:
    """What a checked grouping of the frame needs: the options of the check
    functions and the room for warnings of one call, 4 warnings a row up to
    `limit` and never less than MAX_WARNINGS, which hold all of any one
    row's."""

    __slots__ = ("options", "capacity")

    def __init__(self, options: int, chunk_size: int, limit: int):
        self.options = options
        self.capacity = max(MAX_WARNINGS, min(4 * chunk_size, limit))


def _check_table(lib, columns, count: int, out, check: Check, notes: Dict[int, List[str]]):
    """Groups and checks one table into `out` through rehabcmg_check_typed_table,
    call after call from the row where the previous call stopped; each row's
    warning texts go to notes[row], in the library's order."""
    block = np.empty(check.capacity, WARNING_DTYPE)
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


def _group_table(columns, count: int, out, whys=None, check: Optional[Check] = None,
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



def table_jobs(columns: List[Column], rows: int, chunk_size: int, results, details: dict,
                whys=None, check: Optional[Check] = None, notes_out=None):
    """The jobs of group_frame: each chunk of rows laid out as the tables of
    chunk_tables and grouped into its rows of `results` (explained into
    `whys`, checked with `check`); its finish keeps the library's description
    of each row of 99 in `details` and each row's warnings, joined by "; ", in
    `notes_out`, both by row of the frame."""
    for start in range(0, rows, chunk_size):
        stop = min(start + chunk_size, rows)
        tables = chunk_tables(columns, start, stop)
        out = results[start:stop]
        why = None if whys is None else whys[start:stop]

        def work(tables=tables, count=stop - start, out=out, why=why):
            found: Dict[int, str] = {}
            notes: Dict[int, List[str]] = {}
            for rows_of, structs, _held in tables:
                if rows_of is None:
                    found.update(_group_table(structs, count, out, why, check, notes))
                    continue
                part_out = np.zeros(len(rows_of), RESULT_DTYPE)
                part_why = None if why is None else np.zeros(len(rows_of), EXPLANATION_DTYPE)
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



class RecordBuffers:
    """Fixed-width buffers for chunks of records, RECORD_LENGTH bytes a record,
    used in turn. A chunk of 16,384 records is 26 MB: a fresh buffer for each
    would have the system hand over and clear that much memory every time,
    which costs about as much as the grouping. A buffer is taken again only
    once its chunk's job has finished: in_order holds at most 2 * threads jobs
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



def record_jobs(values, chunk_size: int, threads: int, results):
    """The jobs of group_records_frame: each chunk of `values` (an object
    array of records) laid out in a fixed-width buffer and grouped by
    rehabcmg_group_records into its rows of `results`."""
    buffers = RecordBuffers(threads, chunk_size)
    rows = len(values)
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
