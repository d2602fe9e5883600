"""The summary of a DataFrame of assessments, counted by the library: each
chunk of rows goes to rehabcmg_summary_add_typed_table with a summary of its
own (on the threads of the frame functions), the chunks' summaries are merged
into one (rehabcmg_summary_merge), and the library writes it as JSON, whose
tables summarize() shows as DataFrames, or as the HTML page report() writes.
Nothing is counted, suppressed or worded here."""

from __future__ import annotations

import ctypes
import json
import os
import tempfile
from contextlib import ExitStack
from typing import Optional

from rehabcmg._arguments import count_argument
from rehabcmg._contract import CHECK_ROWS
from rehabcmg._library import library
from rehabcmg._progress import Progress
from rehabcmg._scheduler import thread_count
from rehabcmg._weights import Weights

#: Below this count an assessment count is not shown (the library's
#: default; 1 shows every count).
DEFAULT_MIN_CELL = 11


def _min_cell(min_cell) -> int:
    return count_argument(min_cell, "min_cell")


class _Handle:
    """A summary made by the library, freed by close()."""

    __slots__ = ("pointer",)

    def __init__(self, weights: Optional[Weights]):
        self.pointer = library().rehabcmg_summary_new(None if weights is None else weights.handle)
        if not self.pointer:
            raise MemoryError("the library could not make a summary")

    def close(self) -> None:
        if self.pointer:
            library().rehabcmg_summary_free(self.pointer)
            self.pointer = None


def _library_text(write) -> bytes:
    """What a writer of the library (JSON or HTML: out, size -> length) writes,
    in a buffer sized by a first call."""
    length = write(None, 0)
    if length < 0:
        raise RuntimeError("the library refused to write the summary")
    out = ctypes.create_string_buffer(length + 1)
    if write(out, length + 1) != length:
        raise RuntimeError("the summary changed while it was written")
    return out.raw[:length]


def counted(frame, *, weights, check, threads, chunk_size, progress, stacklevel, write):
    """Counts the frame's rows into one summary made with `weights`, then
    returns write(summary pointer), with every summary freed, whatever
    happens."""
    from rehabcmg import _frame_chunks, _frames, _typed_columns
    _frames._require_pandas()
    pd = _frames.pd
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"a summary takes a pandas DataFrame, not {type(frame).__name__}")
    if not isinstance(check, bool):
        raise TypeError(f"check must be True or False, not {type(check).__name__}")
    options = CHECK_ROWS if check else 0
    threads = thread_count(threads)
    chunk_size = count_argument(chunk_size, "chunk_size")
    lib = library()
    found = _frames.item_columns(frame, stacklevel + 1)
    columns = [_typed_columns.Column(name, label, frame.iloc[:, i]) for i, name, label in found]
    rows = len(frame)
    with ExitStack() as stack:
        given = None if weights is None else stack.enter_context(Weights(weights))
        total = _Handle(given)
        stack.callback(total.close)
        held = []  # every chunk's summary, freed at the end if not merged before
        stack.callback(lambda: [h.close() for h in held])

        def jobs():
            for start in range(0, rows, chunk_size):
                stop = min(start + chunk_size, rows)
                tables = _typed_columns.chunk_tables(columns, start, stop)
                part = _Handle(given)
                held.append(part)

                def work(tables=tables, part=part, count=stop - start):
                    # The call releases the GIL for as long as it counts.
                    for rows_of, structs, _kept in tables:
                        n = count if rows_of is None else len(rows_of)
                        if lib.rehabcmg_summary_add_typed_table(part.pointer, structs, len(structs),
                                                                n, 0, options) != 0:
                            raise RuntimeError("rehabcmg_summary_add_typed_table refused the table")

                def finish(_returned, part=part):
                    if lib.rehabcmg_summary_merge(total.pointer, part.pointer) != 0:
                        raise RuntimeError("rehabcmg_summary_merge refused the summaries")
                    part.close()

                yield stop - start, work, finish

        _frame_chunks.run(jobs(), threads, Progress(rows, progress))
        return write(total.pointer)


def summarize(frame, *, weights=None, min_cell: int = DEFAULT_MIN_CELL, check: bool = False,
              threads: Optional[int] = None, progress: bool = False,
              chunk_size: Optional[int] = None):
    """The case-mix summary of a DataFrame of assessments (the frames
    group_frame takes, its columns matched and read the same way), counted
    by the library: a Summary, whose tables are DataFrames built from the
    library's JSON (rehabcmg_summary_json) and whose `json` is that JSON
    parsed. Counts from 1 to min_cell - 1 are suppressed by the library and
    missing (pd.NA) here; min_cell=1 shows every count.

    `weights` (a path, CSV text as str or bytes, or a DataFrame of the
    weights' columns: cmg, tier, relative_weight and rule_set or fiscal_year)
    adds the case-mix index; weights the library cannot read raise
    ValueError with its message. `check=True` checks every row and counts
    its warnings. Threads, chunks and progress as for group_frame: one
    summary per chunk, merged."""
    from rehabcmg._frames import DEFAULT_FRAME_CHUNK_SIZE
    from rehabcmg._summary_tables import Summary
    min_cell = _min_cell(min_cell)
    lib = library()
    text = counted(frame, weights=weights, check=check, threads=threads,
                   chunk_size=DEFAULT_FRAME_CHUNK_SIZE if chunk_size is None else chunk_size,
                   progress=progress, stacklevel=2,
                   write=lambda s: _library_text(lambda out, size: lib.rehabcmg_summary_json(
                       s, min_cell, out, size)))
    return Summary(json.loads(text.decode("utf-8")))


def report(frame, path, *, weights=None, min_cell: int = DEFAULT_MIN_CELL,
           title: Optional[str] = None, check: bool = False, threads: Optional[int] = None,
           progress: bool = False, chunk_size: Optional[int] = None) -> None:
    """Writes the library's HTML report (rehabcmg_summary_html) of the
    summary summarize() gives for the same arguments to `path`: one page
    that runs no script and loads nothing, holding the summary's JSON.
    `title` heads it (None: the library's default). The page is written to
    a temporary file in the same folder and renamed to `path` once complete,
    so an existing file is replaced only by a whole report."""
    from rehabcmg._frames import DEFAULT_FRAME_CHUNK_SIZE
    min_cell = _min_cell(min_cell)
    if title is not None and not isinstance(title, str):
        raise TypeError(f"title must be a str or None, not {type(title).__name__}")
    heading = None if title is None else title.encode("utf-8", "surrogatepass")
    target = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(target))
    lib = library()
    page = counted(frame, weights=weights, check=check, threads=threads,
                   chunk_size=DEFAULT_FRAME_CHUNK_SIZE if chunk_size is None else chunk_size,
                   progress=progress, stacklevel=2,
                   write=lambda s: _library_text(lambda out, size: lib.rehabcmg_summary_html(
                       s, min_cell, heading, out, size)))
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".rehabcmg-report-", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(page)
            file.flush()
            os.fsync(file.fileno())
        if os.path.exists(target):  # a replaced report keeps its permissions
            os.chmod(temporary, os.stat(target).st_mode & 0o7777)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
