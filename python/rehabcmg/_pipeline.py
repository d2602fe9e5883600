"""Grouping many records: chunks of records, each grouped by one batch call,
with worker threads running the calls while the calling thread builds the
Groupings of the chunks already done."""

from __future__ import annotations

import ctypes
import os
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from itertools import islice
from typing import Iterable, Iterator, List, Optional

from rehabcmg._contract import RECORD_LENGTH
from rehabcmg._library import library
from rehabcmg._records import Record, pack
from rehabcmg._results import ROW_SIZE, Grouping, decode_rows

#: Records handed to the library in one batch call by group_many.
DEFAULT_CHUNK_SIZE = 4096


def group_packed(records: bytes, count: int) -> bytearray:
    """Groups `count` packed records; returns their rehabcmg_result array."""
    results = bytearray(count * ROW_SIZE)
    view = (ctypes.c_char * len(results)).from_buffer(results)
    # The call releases the GIL for as long as the grouping runs.
    status = library().rehabcmg_group_records(records, RECORD_LENGTH, count, view)
    del view
    if status != 0:
        raise RuntimeError("rehabcmg_group_records refused its arguments")
    return results


def _group_chunk(chunk: list) -> bytearray:
    return group_packed(pack(chunk), len(chunk))


def _chunks(records: Iterable[Record], size: int) -> Iterator[list]:
    iterator = iter(records)
    while True:
        chunk = list(islice(iterator, size))
        if not chunk:
            return
        yield chunk


def validated(threads: Optional[int], chunk_size: int) -> int:
    """The number of threads to use; raises ValueError for a count or chunk
    size below 1, and LibraryNotFoundError when the library cannot be loaded,
    so that both are reported before any record is read."""
    if threads is None:
        threads = os.cpu_count() or 1
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    if chunk_size < 1:
        raise ValueError(f"chunk_size must be at least 1, not {chunk_size}")
    library()
    return threads


def chunk_results(records: Iterable[Record], threads: int,
                  chunk_size: int) -> Iterator[List[Grouping]]:
    """The Groupings of each chunk, chunk after chunk in input order.

    With several threads, threads - 1 worker threads lay chunks out and group
    them (the copy into one buffer and the C call both release the GIL), while
    the calling thread builds the Groupings of the chunks already grouped.
    Building objects is most of the work and needs the GIL throughout; keeping
    it on one thread spares it waiting for the GIL behind the workers.
    """
    chunks = _chunks(records, chunk_size)
    if threads == 1:
        for chunk in chunks:
            yield decode_rows(_group_chunk(chunk))
        return
    pool = ThreadPoolExecutor(max_workers=threads - 1, thread_name_prefix="rehabcmg")
    in_flight = 2 * (threads - 1)
    try:
        pending: deque = deque()
        for chunk in chunks:
            pending.append(pool.submit(_group_chunk, chunk))
            if len(pending) > in_flight:
                yield decode_rows(pending.popleft().result())
        while pending:
            yield decode_rows(pending.popleft().result())
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
