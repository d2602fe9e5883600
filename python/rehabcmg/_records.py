"""Records as the library reads them: the bytes of one record, and a chunk of
records laid end to end for one batch call.

The length the library is told is the length of the bytes actually laid out:
a record's own len() is trusted only for exact str, bytes and bytearray, whose
lengths are their sizes in characters and bytes. A memoryview counts items,
which are bytes only in a one-dimensional view of single bytes, and a subclass
may answer len() with anything.
"""

from __future__ import annotations

from typing import Union

from rehabcmg._contract import RECORD_LENGTH

Record = Union[str, bytes, bytearray, memoryview]


def buffer_bytes(value: Union[bytes, bytearray, memoryview], what: str) -> bytes:
    """The bytes of a bytes-like value, as an exact bytes object. A memoryview
    must be a one-dimensional view of single bytes: its items are then its
    bytes. Raises ValueError naming `what` for any other view."""
    try:
        view = memoryview(value)
    except ValueError as error:  # a released view
        raise ValueError(f"{what}: {error}") from None
    if view.ndim != 1 or view.itemsize != 1:
        raise ValueError(
            f"{what} is a memoryview of shape {view.shape} with {view.itemsize}-byte "
            f"items (format {view.format!r}); it must be a one-dimensional view of "
            "single bytes, such as memoryview(data).cast('B')")
    return view.tobytes()


def record_bytes(record: Record, what: str = "the record") -> bytes:
    """The bytes of a record: a str one byte per character, so that every
    position stays where it is. Raises TypeError for a value that is not a
    record and ValueError for a memoryview that is not a view of bytes, their
    messages naming the record as `what`."""
    if isinstance(record, str):
        # A character outside Latin-1 becomes "?". str.encode itself, so that
        # a subclass cannot put anything but its characters in the record.
        return str.encode(record, "latin-1", "replace")
    if isinstance(record, (bytes, bytearray, memoryview)):
        return buffer_bytes(record, what)
    raise TypeError(f"{what} is {type(record).__name__}; a record is str, bytes, "
                    "bytearray or a memoryview of bytes")


def _fit(record: Record) -> bytes:
    data = record_bytes(record)
    missing = RECORD_LENGTH - len(data)
    if missing <= 0:
        return data[:RECORD_LENGTH]
    return data + b"\0" * missing  # the NUL ends the record: blanks from there


def _whole(chunk: list) -> bool:
    try:
        return set(map(len, chunk)) == {RECORD_LENGTH}
    except TypeError:
        return False


def pack(chunk: list, start: int = 0) -> bytes:
    """The records of a chunk laid end to end, RECORD_LENGTH bytes each.

    `start` is the index of the chunk's first record in the whole input; the
    TypeError or ValueError for a record that cannot be laid out names its
    index counted from 0 that way.
    """
    kinds = set(map(type, chunk))
    # One join lays out the chunk when every record is of one of these exact
    # types and RECORD_LENGTH long.
    if kinds == {str} and _whole(chunk):
        return "".join(chunk).encode("latin-1", "replace")
    if kinds and kinds <= {bytes, bytearray} and _whole(chunk):
        return b"".join(chunk)
    try:
        return b"".join(map(_fit, chunk))
    except (TypeError, ValueError):
        # Found again record by record, to name the one at fault.
        for offset, record in enumerate(chunk):
            record_bytes(record, f"record {start + offset} (counted from 0)")
        raise
