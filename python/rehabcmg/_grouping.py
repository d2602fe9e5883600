"""Grouping assessments through librehabcmg: one record, one XML document, or
many records in parallel threads."""

from __future__ import annotations

import ctypes
import functools
import os
import struct
import sys
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, fields
from itertools import chain, islice
from typing import Iterable, Iterator, List, Optional, Union

from rehabcmg._library import ResultStruct, library

#: The grouper reads positions 1 to 1615 of a record and nothing after them.
RECORD_LENGTH = 1615
#: Records handed to the library in one batch call by group_many.
DEFAULT_CHUNK_SIZE = 4096

Record = Union[str, bytes, bytearray, memoryview]

@functools.lru_cache(maxsize=None)
def describe(return_code: int) -> str:
    """What a return code means, in words, e.g. "impairment group not in the RIC
    table" for 9: the library's own wording (rehabcmg_return_code_text), the
    same as in the rehabcmg command's message column."""
    return library().rehabcmg_return_code_text(return_code).decode("ascii")


@dataclass(frozen=True, slots=True)
class Grouping:
    """The outputs of grouping one assessment.

    The texts are as the library writes them: `result` is the tier letter and
    the CMG ("B0102"), five blanks when the record was not grouped;
    `motor_score` is "52.3" for discharges before 2019-10-01, "70" from then
    on, and " 0.0" when not grouped; `grouper_version` is the rule set of the
    discharge date, four blanks when the date lies in no band; `library_version`
    is always "4.00". `tier` and `cmg` split `result` for a grouped record and
    are None otherwise. For return code 99 (an unusable XML document) the
    library writes no output, and every field but `return_code` is None.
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

    @property
    def ok(self) -> bool:
        """True when the record was grouped (return code 0)."""
        return self.return_code == 0

    @property
    def message(self) -> str:
        """The return code in words, e.g. "impairment group not in the RIC table"."""
        return describe(self.return_code)


# One rehabcmg_result as bytes: three integers and four NUL-terminated texts.
_ROW = struct.Struct("=3i6s7s5s5s" + "x" * (ctypes.sizeof(ResultStruct) - 35))
assert _ROW.size == ctypes.sizeof(ResultStruct)
assert [getattr(ResultStruct, name).offset for name, _ in ResultStruct._fields_] == \
    [0, 4, 8, 12, 18, 25, 30]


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


def _groupings(rows) -> List[Grouping]:
    """The Groupings of a buffer of rehabcmg_result structures, in order."""
    (set_code, set_result, set_tier, set_cmg, set_motor, set_cognitive, set_age,
     set_grouper, set_library) = _SETTERS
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
        append(g)
    return out


_UNUSABLE_DOCUMENT = 99


def _call(function, argument: bytes) -> Grouping:
    out = ResultStruct()
    base = ctypes.addressof(out)
    code = function(argument,
                    base + ResultStruct.result.offset,
                    base + ResultStruct.return_code.offset,
                    base + ResultStruct.motor_score.offset,
                    base + ResultStruct.cognitive_score.offset,
                    base + ResultStruct.age.offset,
                    base + ResultStruct.grouper_version.offset,
                    base + ResultStruct.library_version.offset)
    if code == _UNUSABLE_DOCUMENT:
        return Grouping(code, None, None, None, None, None, None, None, None)
    return _groupings(bytes(out))[0]


def _record_bytes(record: Record) -> bytes:
    if isinstance(record, str):
        # One byte per character keeps every position; a character outside
        # Latin-1 becomes "?".
        return record.encode("latin-1", "replace")
    if isinstance(record, (bytes, bytearray, memoryview)):
        return bytes(record)
    raise TypeError(f"a record is str or bytes, not {type(record).__name__}")


def group(record: Record) -> Grouping:
    """Groups one fixed-width IRF-PAI record with CMG_400.

    The record is a str or bytes; a str is encoded one byte per character
    (Latin-1, other characters as "?"). Positions are counted from 1 and read up
    to 1615; a shorter record reads as blank from its end on, and so does
    everything after a NUL character.
    """
    return _call(library().CMG_400, _record_bytes(record))


def _flush_stdout() -> None:
    # The library prints its failure line on file descriptor 1 itself; what
    # Python has buffered for sys.stdout goes out first so the order holds.
    stream = sys.stdout
    if stream is not None:
        try:
            stream.flush()
        except (OSError, ValueError):
            pass


def group_xml(text: Union[str, bytes]) -> Grouping:
    """Groups one assessment given as an XML document (CMG_400_XML).

    A str is passed encoded as UTF-8. When the document does not parse or has
    no ASSESSMENT element, the result has return code 99 and no other output,
    and the library prints one line, "Error in : <description>", on the
    process's standard output (file descriptor 1, not sys.stdout: redirecting
    sys.stdout in Python does not catch it).
    """
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    _flush_stdout()
    return _call(library().CMG_400_XML, data)


def group_xml_file(path: Union[str, bytes, os.PathLike]) -> Grouping:
    """Groups one assessment given as the path of an XML file (CMG_400_XML_FILE).

    When the file cannot be loaded or used, the result has return code 99 and
    no other output, and the library prints "Could not load xml file <path>.
    Error=<description>. Exiting." on file descriptor 1; the process goes on.
    """
    _flush_stdout()
    return _call(library().CMG_400_XML_FILE, os.fsencode(path))


def _fit(record: Record) -> bytes:
    data = _record_bytes(record)
    missing = RECORD_LENGTH - len(data)
    if missing <= 0:
        return data[:RECORD_LENGTH]
    return data + b"\0" * missing  # the NUL ends the record: blanks from there


def _pack(chunk: list) -> bytes:
    """The records of a chunk laid end to end, RECORD_LENGTH bytes each."""
    try:
        whole = set(map(len, chunk)) == {RECORD_LENGTH}
    except TypeError:
        whole = False
    if whole:
        try:
            return b"".join(chunk)
        except TypeError:
            pass
        try:
            return "".join(chunk).encode("latin-1", "replace")
        except TypeError:
            pass
    return b"".join(map(_fit, chunk))


def _group_packed(records: bytes, count: int) -> bytearray:
    """Groups `count` packed records; returns their rehabcmg_result array."""
    results = bytearray(count * _ROW.size)
    view = (ctypes.c_char * len(results)).from_buffer(results)
    # The call releases the GIL for as long as the grouping runs.
    status = library().rehabcmg_group_records(records, RECORD_LENGTH, count, view)
    del view
    if status != 0:
        raise RuntimeError("rehabcmg_group_records refused its arguments")
    return results


def _group_chunk(chunk: list) -> bytearray:
    return _group_packed(_pack(chunk), len(chunk))


def _chunks(records: Iterable[Record], size: int) -> Iterator[list]:
    iterator = iter(records)
    while True:
        chunk = list(islice(iterator, size))
        if not chunk:
            return
        yield chunk


def _validated(threads: Optional[int], chunk_size: int) -> int:
    if threads is None:
        threads = os.cpu_count() or 1
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    if chunk_size < 1:
        raise ValueError(f"chunk_size must be at least 1, not {chunk_size}")
    library()  # a missing library is reported before any work starts
    return threads


def _chunk_results(records: Iterable[Record], threads: int,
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
            yield _groupings(_group_chunk(chunk))
        return
    pool = ThreadPoolExecutor(max_workers=threads - 1, thread_name_prefix="rehabcmg")
    in_flight = 2 * (threads - 1)
    try:
        pending: deque = deque()
        for chunk in chunks:
            pending.append(pool.submit(_group_chunk, chunk))
            if len(pending) > in_flight:
                yield _groupings(pending.popleft().result())
        while pending:
            yield _groupings(pending.popleft().result())
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def group_iter(records: Iterable[Record], threads: Optional[int] = None,
               chunk_size: int = DEFAULT_CHUNK_SIZE) -> Iterator[Grouping]:
    """Groups records as group() does, yielding the Groupings in input order.

    Records are taken `chunk_size` at a time and grouped by one call of
    rehabcmg_group_records each. `threads` (default: the number of processors)
    counts the calling thread, which builds the results, and threads - 1
    threads that lay chunks out and run the C calls meanwhile. At most
    2 * threads - 1 chunks are held at once, so memory stays bounded however
    many records the iterable yields. Bad arguments and a missing library are
    reported by the call itself, before any record is read.
    """
    threads = _validated(threads, chunk_size)
    return chain.from_iterable(_chunk_results(records, threads, chunk_size))


def group_many(records: Iterable[Record], threads: Optional[int] = None,
               chunk_size: int = DEFAULT_CHUNK_SIZE) -> List[Grouping]:
    """Groups records as group() does, in parallel threads, and returns the
    Groupings in input order. Chunks and threads as for group_iter."""
    threads = _validated(threads, chunk_size)
    out: List[Grouping] = []
    for results in _chunk_results(records, threads, chunk_size):
        out.extend(results)
    return out


def release_version() -> str:
    """The release version of the loaded library (rehabcmg_version), e.g. "0.1.0"."""
    return library().rehabcmg_version().decode("ascii")
