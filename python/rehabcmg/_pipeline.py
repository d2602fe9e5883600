"""Grouping many records: chunks of records, each grouped by one batch call,
with worker threads running the calls while the calling thread builds the
Groupings of the chunks already done."""

from __future__ import annotations

import ctypes
from contextlib import closing
from functools import partial
from itertools import islice
from typing import Iterable, Iterator, List, Optional, Tuple

from rehabcmg._arguments import count_argument
from rehabcmg._contract import RECORD_LENGTH
from rehabcmg._library import library
from rehabcmg._records import Record, pack
from rehabcmg._results import ROW_SIZE, Grouping, decode_rows
from rehabcmg._scheduler import in_order, thread_count

#: Records handed to the library in one batch call by group_many.
DEFAULT_CHUNK_SIZE = 4096


def group_packed(records: bytes, count: int) -> bytearray:
    """Groups `count` packed records; returns their rehabcmg_result array.
    Raises ValueError unless `records` is bytes of count * RECORD_LENGTH, the
    bytes the library reads."""
    if type(records) is not bytes or len(records) != count * RECORD_LENGTH:
        raise ValueError(f"{len(records)} bytes of {type(records).__name__} are not "
                         f"{count} records of {RECORD_LENGTH} bytes")
    results = bytearray(count * ROW_SIZE)
    view = (ctypes.c_char * len(results)).from_buffer(results)
    # The call releases the GIL for as long as the grouping runs.
    status = library().rehabcmg_group_records(records, RECORD_LENGTH, count, view)
    del view
    if status != 0:
        raise RuntimeError("rehabcmg_group_records refused its arguments")
    return results


def _group_chunk(chunk: list, start: int) -> bytearray:
    return group_packed(pack(chunk, start), len(chunk))


def _chunks(records: Iterable[Record], size: int) -> Iterator[Tuple[int, list]]:
    """The chunks of the records, each with the index of its first record."""
    iterator = iter(records)
    start = 0
    while True:
        chunk = list(islice(iterator, size))
        if not chunk:
            return
        yield start, chunk
        start += len(chunk)


def validated(records: Iterable[Record], threads: Optional[int],
              chunk_size: int) -> Tuple[int, int]:
    """The number of threads to use (at most MAX_THREADS) and the chunk size.

    Raises TypeError for a single record given as the records, or a count that
    is not an int, ValueError for a count below 1, and LibraryNotFoundError
    when the library cannot be loaded: all before any record is read.
    """
    if isinstance(records, (str, bytes, bytearray, memoryview)):
        raise TypeError(
            f"records is a single {type(records).__name__}, not an iterable of records; "
            "wrap one record in a list, [record], or group it with group(record)")
    threads = thread_count(threads)
    chunk_size = count_argument(chunk_size, "chunk_size")
    library()
    return threads, chunk_size


def chunk_results(records: Iterable[Record], threads: int,
                  chunk_size: int) -> Iterator[List[Grouping]]:
    """The Groupings of each chunk, chunk after chunk in input order.

    With several threads, threads - 1 worker threads lay chunks out and group
    them (the copy into one buffer and the C call both release the GIL), while
    the calling thread builds the Groupings of the chunks already grouped.
    Building objects is most of the work and needs the GIL throughout; keeping
    it on one thread spares it waiting for the GIL behind the workers.
    """
    works = (partial(_group_chunk, chunk, start) for start, chunk in _chunks(records, chunk_size))
    with closing(in_order(works, threads - 1)) as grouped:
        for rows in grouped:
            yield decode_rows(rows)
