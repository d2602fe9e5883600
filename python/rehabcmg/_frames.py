"""Data frames: a pandas DataFrame of assessments, one row per stay and one
column per IRF-PAI item, grouped through the library's functions for tables
of typed cells (rehabcmg_group_typed_table); a Series or list of fixed-width
records through rehabcmg_group_records. The outputs come back as a DataFrame
with the input's index.

pandas and numpy are imported at the first call of a frame function, so that
the rest of the package works without them; so are the modules the frame
functions are made of:

- _typed_columns: the columns' names are read by the library
  (rehabcmg_match_columns), and each item column is handed over as what it
  holds, as the library's typed columns;
- _frame_chunks: the chunks of rows through the library's calls, on the
  threads of _scheduler;
- _frame_outputs: the outputs' columns, built from the library's result
  structures.
"""

from __future__ import annotations

from typing import Dict, List, Optional, Tuple

from rehabcmg._arguments import count_argument
from rehabcmg._catalog import match_columns
from rehabcmg._check import options_of
from rehabcmg._contract import ColumnStatus, InputKind
from rehabcmg._library import library
from rehabcmg._progress import Progress
from rehabcmg._scheduler import thread_count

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

#: The columns group_frame(explain=True) adds after the outputs, in order.
EXPLAIN_COLUMNS = ("rule_set", "ric", "cmg_table", "cmg_row", "tier_rule", "tier_row", "tier_codes")

np = None  # numpy and pandas, once a frame function has imported them
pd = None


def _require_pandas() -> None:
    """Imports numpy and pandas, or raises ImportError saying the frame
    functions need them. The modules built on them are imported after."""
    global np, pd
    if pd is not None:
        return
    try:
        import numpy
        import pandas
    except ImportError as error:
        raise ImportError("the rehabcmg frame functions need pandas and numpy, which "
                          f"cannot be imported: {error}") from error
    np, pd = numpy, pandas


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
    return grouped_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=explain, check=check, normalize_codes=normalize_codes,
                        stacklevel=2)


def grouped_frame(df, *, threads, keep, progress, chunk_size, explain, check, normalize_codes,
                 stacklevel: Optional[int]):
    """group_frame; the column names' warnings are issued `stacklevel`
    frames up from here, or not at all when it is None (the partitions of a
    Dask frame, whose names were read once for the whole frame)."""
    _require_pandas()
    from rehabcmg import _frame_chunks, _frame_outputs, _typed_columns
    from rehabcmg._result_arrays import EXPLANATION_DTYPE, RESULT_DTYPE
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"group_frame takes a pandas DataFrame, not {type(df).__name__}")
    options = options_of(normalize_codes)
    if not isinstance(check, bool):
        raise TypeError(f"check must be True or False, not {type(check).__name__}")
    checking = check or normalize_codes
    if checking and explain:
        raise ValueError("explain=True cannot be combined with check=True or "
                         "normalize_codes=True in one call; group the frame once with each")
    threads = thread_count(threads)
    chunk_size = count_argument(chunk_size, "chunk_size")
    added = (EXPLAIN_COLUMNS if explain else ()) + (("warnings",) if checking else ())
    positions = _kept_positions(df, keep, added)
    library()
    found = item_columns(df, None if stacklevel is None else stacklevel + 1)
    columns = [_typed_columns.Column(name, label, df.iloc[:, i]) for i, name, label in found]
    rows = len(df)
    results = np.zeros(rows, RESULT_DTYPE)
    whys = np.zeros(rows, EXPLANATION_DTYPE) if explain else None
    check_with = (_frame_chunks.Check(options, chunk_size, WARNING_BUFFER_LIMIT)
                  if checking else None)
    notes = np.full(rows, "", dtype=object) if checking else None
    details: Dict[int, str] = {}
    _frame_chunks.run(_frame_chunks.table_jobs(columns, rows, chunk_size, results, details, whys,
                                               check_with, notes),
                      threads, Progress(rows, progress))
    out = _frame_outputs.output_frame(results, details, df.index, InputKind.TABLE_ROW)
    if whys is not None:
        for name, values in _frame_outputs.explanation_columns(whys).items():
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
    return grouped_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=True, check=False, normalize_codes=False, stacklevel=2)


def check_table(df, *, normalize_codes: bool = False, threads: Optional[int] = None, keep=None,
                progress: bool = False, chunk_size: int = DEFAULT_FRAME_CHUNK_SIZE):
    """group_frame(df, check=True, normalize_codes=...): the outputs and the
    warnings of every row (rehabcmg_check_typed_table), as the other hosts
    name it."""
    return grouped_frame(df, threads=threads, keep=keep, progress=progress, chunk_size=chunk_size,
                        explain=False, check=True, normalize_codes=normalize_codes,
                        stacklevel=2)



def group_records_frame(records, *, threads: Optional[int] = None, progress: bool = False,
                        chunk_size: int = DEFAULT_RECORDS_CHUNK_SIZE):
    """Groups fixed-width records through rehabcmg_group_records, as group()
    groups each, and returns the DataFrame group_frame returns (without kept
    columns). `records` is a pandas Series (its index is kept) or any iterable
    of records, str or bytes; a str is one byte per character. A record that
    is not one raises TypeError naming its index counted from 0. Threads,
    chunks and progress as for group_frame."""
    _require_pandas()
    from rehabcmg import _frame_chunks, _frame_outputs
    from rehabcmg._result_arrays import RESULT_DTYPE
    if isinstance(records, (str, bytes, bytearray, memoryview)):
        raise TypeError(f"records is a single {type(records).__name__}, not an iterable of "
                        "records; wrap one record in a list")
    threads = thread_count(threads)
    chunk_size = count_argument(chunk_size, "chunk_size")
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
    results = np.zeros(rows, RESULT_DTYPE)
    _frame_chunks.run(_frame_chunks.record_jobs(values, chunk_size, threads, results), threads,
                      Progress(rows, progress))
    return _frame_outputs.output_frame(results, {}, index, InputKind.RECORD)
