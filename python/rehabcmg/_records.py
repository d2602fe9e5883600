"""Records as the library reads them: the bytes of one record, and a chunk of
records laid end to end for one batch call."""

from __future__ import annotations

from typing import Union

from rehabcmg._contract import RECORD_LENGTH

Record = Union[str, bytes, bytearray, memoryview]


def record_bytes(record: Record) -> bytes:
    """The bytes of a record: a str one byte per character, so that every
    position stays where it is."""
    if isinstance(record, str):
        # A character outside Latin-1 becomes "?".
        return record.encode("latin-1", "replace")
    if isinstance(record, (bytes, bytearray, memoryview)):
        return bytes(record)
    raise TypeError(f"a record is str or bytes, not {type(record).__name__}")


def _fit(record: Record) -> bytes:
    data = record_bytes(record)
    missing = RECORD_LENGTH - len(data)
    if missing <= 0:
        return data[:RECORD_LENGTH]
    return data + b"\0" * missing  # the NUL ends the record: blanks from there


def pack(chunk: list) -> bytes:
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
