"""The grouping functions: one record, one XML document or file, or many
records in parallel threads."""

from __future__ import annotations

import ctypes
import os
from itertools import chain
from typing import Iterable, Iterator, List, Optional, Union

from rehabcmg._contract import MESSAGE_SIZE, InputKind, ReturnCode
from rehabcmg._library import ResultStruct, library
from rehabcmg._pipeline import DEFAULT_CHUNK_SIZE, chunk_results, validated
from rehabcmg._records import Record, buffer_bytes, record_bytes
from rehabcmg._results import Grouping, decode_call


def _call(function, argument: bytes) -> Grouping:
    """Runs one single-assessment function with its seven outputs pointing
    into one rehabcmg_result."""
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
    return decode_call(out, code)


def group(record: Record) -> Grouping:
    """Groups one fixed-width IRF-PAI record with CMG_400.

    The record is a str or bytes (or a bytearray, or a memoryview of single
    bytes); a str is encoded one byte per character (Latin-1, other characters
    as "?"). Positions are counted from 1 and read up to RECORD_LENGTH; a
    shorter record reads as blank from its end on, and so does everything after
    a NUL character. Raises TypeError for any other type and ValueError for a
    memoryview of another shape.
    """
    return _call(library().CMG_400, record_bytes(record))


def _call_quietly(function, argument: bytes) -> Grouping:
    """Runs one of the XML functions that hand their failure description back
    instead of printing it."""
    out = ResultStruct()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    code = function(argument, ctypes.addressof(out), message, MESSAGE_SIZE)
    detail = message.value.decode("utf-8", "replace") if code == ReturnCode.UNUSABLE_INPUT else None
    return decode_call(out, code, detail, InputKind.XML)


def xml_bytes(text: Union[str, bytes]) -> bytes:
    """The bytes of an XML document: a str encoded as UTF-8, bytes-like values
    as they are. Raises TypeError for any other type."""
    if isinstance(text, str):
        return str.encode(text, "utf-8")
    if isinstance(text, (bytes, bytearray, memoryview)):
        return buffer_bytes(text, "the XML document")
    raise TypeError(f"an XML document is str or bytes, not {type(text).__name__}")


def group_xml(text: Union[str, bytes]) -> Grouping:
    """Groups one assessment given as an XML document, as CMG_400_XML does
    (through rehabcmg_group_xml_text, which prints nothing).

    A str is passed encoded as UTF-8; bytes (or a bytearray, or a memoryview
    of single bytes) as they are. Raises TypeError for any other type. When the
    document does not parse or has no ASSESSMENT element, the result has the
    return code of an unusable input and no other output, and its `detail`
    holds the description CMG_400_XML would print after "Error in : ";
    its `message` is the library's message of an XML document
    (rehabcmg_row_message), which ends with it.
    """
    return _call_quietly(library().rehabcmg_group_xml_text, xml_bytes(text))


def group_xml_file(path: Union[str, bytes, os.PathLike]) -> Grouping:
    """Groups one assessment given as the path of an XML file, as
    CMG_400_XML_FILE does (through rehabcmg_group_xml_file, which prints
    nothing).

    When the file cannot be loaded or used, the result has the return code of
    an unusable input and no other output, and its `detail` holds the
    description CMG_400_XML_FILE would print after "Error=".

    The path is a str, bytes or os.PathLike, as for open(): any other type
    raises TypeError, and a path holding a NUL character ValueError.
    """
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"a path is str, bytes or os.PathLike, not {type(path).__name__}")
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("the path holds a NUL character")
    return _call_quietly(library().rehabcmg_group_xml_file, name)


def group_records(records: Iterable[Record], threads: Optional[int] = None,
                  chunk_size: int = DEFAULT_CHUNK_SIZE) -> List[Grouping]:
    """Groups many fixed-width records as group() groups each, in parallel
    threads, through rehabcmg_group_records; returns the Groupings in input
    order. The name the C library, the R package and the command give this;
    group_many is the same function under its older name. Chunks, threads
    and errors as for group_iter."""
    threads, chunk_size = validated(records, threads, chunk_size)
    out: List[Grouping] = []
    for results in chunk_results(records, threads, chunk_size):
        out.extend(results)
    return out


#: group_records under its older name, kept working.
group_many = group_records


def group_iter(records: Iterable[Record], threads: Optional[int] = None,
               chunk_size: int = DEFAULT_CHUNK_SIZE) -> Iterator[Grouping]:
    """Groups records as group() does, yielding the Groupings in input order.

    Records are taken `chunk_size` at a time and grouped by one call of
    rehabcmg_group_records each. `threads` (default: the number of processors)
    counts the calling thread, which builds the results, and threads - 1
    threads that lay chunks out and run the C calls meanwhile. At most
    2 * threads - 1 chunks are held at once, so memory stays bounded however
    many records the iterable yields; `threads` above MAX_THREADS (8) counts as
    8. Bad arguments and a missing library are reported by the call itself,
    before any record is read: TypeError for a single str or bytes given as
    `records` or a `threads` or `chunk_size` that is not an int, ValueError for
    one below 1. A record that is not one raises TypeError (ValueError for a
    memoryview of another shape) when its chunk is reached, naming its index.
    """
    threads, chunk_size = validated(records, threads, chunk_size)
    return chain.from_iterable(chunk_results(records, threads, chunk_size))


def release_version() -> str:
    """The release version of the loaded library (rehabcmg_version), e.g. "0.1.0"."""
    return library().rehabcmg_version().decode("ascii")
