"""Grouping a Dask DataFrame of assessments, partition by partition.

    >>> import dask.dataframe as dd
    >>> import rehabcmg.dask
    >>> ddf = dd.read_csv("stays-*.csv", dtype=str, keep_default_na=False)
    >>> groups = rehabcmg.dask.group_frame(ddf, keep="stay_id")
    >>> groups.to_csv("groups-*.csv")

Each partition is grouped by rehabcmg.group_frame in the process that holds
it: on a distributed cluster, every worker process imports rehabcmg and loads
the library itself, from REHABCMG_LIBRARY, the package folder or the system
library path as that worker finds them. Nothing but the partition, the names
of the kept columns and the thread count travels to the workers with the
task.

Importing this module imports dask.dataframe and pandas; importing rehabcmg
alone imports neither.
"""

from __future__ import annotations

from typing import Optional, Sequence, Union

import dask.dataframe as dd
from dask.dataframe.utils import clear_known_categories

import rehabcmg
import rehabcmg._frames

__all__ = ["group_frame"]


def _group_partition(partition, keep, threads, check=False, normalize_codes=False):
    """Groups one partition on the process that holds it, as
    rehabcmg.group_frame does, without warning again of the column names,
    which group_frame below read once for the whole frame.

    Module-level, so that a task refers to it by name: a worker unpickles
    rehabcmg.dask._group_partition by importing this module, and the library
    is loaded there at the first grouping, never shipped. The grouping
    function is looked up at each call for the same reason.
    """
    return rehabcmg._frames.grouped_frame(
        partition, keep=keep, threads=threads, progress=False,
        chunk_size=rehabcmg._frames.DEFAULT_FRAME_CHUNK_SIZE, explain=False, check=check,
        normalize_codes=normalize_codes, stacklevel=None)


def group_frame(ddf: dd.DataFrame, *,
                keep: Union[None, str, Sequence[str]] = None,
                threads: Optional[int] = 1, check: bool = False,
                normalize_codes: bool = False) -> dd.DataFrame:
    """Groups every row of a Dask DataFrame whose columns are named after the
    IRF-PAI items, as rehabcmg.group_frame groups a pandas DataFrame.

    Returns a Dask DataFrame with the same partitions, index and divisions:
    the kept columns first, then the outputs, with the dtypes that
    rehabcmg.group_frame gives them. Nothing is grouped until the result is
    computed or written.

    The column names are read once, here, as rehabcmg.group_frame reads
    them: a near miss or a repeated item is a ColumnNameWarning (given once,
    not once per partition) and a frame without any item column raises
    ValueError before any task runs.

    `threads` is the number of threads grouping one partition (1 by default:
    a cluster runs partitions side by side already; None means one per
    processor of the worker's machine). `keep` names input columns to copy
    into the result, as for rehabcmg.group_frame. `check` and
    `normalize_codes` check every row and add the `warnings` column (text),
    as for rehabcmg.group_frame.

    The result's columns and dtypes are found here, by grouping the empty
    frame that describes `ddf` (which also checks `keep` and `threads` before
    any task runs). A categorical output column is declared with unknown
    categories, because each partition's categories are the values found in
    its own rows: computing the result joins them into one categorical whose
    categories are the union of the partitions', in the order they first
    appear; `.cat.as_known()` gives a column whose categories are known
    ahead.
    """
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError(f"ddf must be a dask.dataframe.DataFrame, not {type(ddf).__name__}")
    # Grouping the empty frame reads the column names (a ColumnNameWarning
    # for a near miss or a repeated item, ValueError for a frame without any
    # item column, here at the call rather than on a worker).
    meta = clear_known_categories(
        rehabcmg._frames.grouped_frame(
            ddf._meta, keep=keep, threads=threads, progress=False,
            chunk_size=rehabcmg._frames.DEFAULT_FRAME_CHUNK_SIZE, explain=False, check=check,
            normalize_codes=normalize_codes, stacklevel=2), index=False)
    # Each partition is taken as group_frame returns it. Dask's own check of a
    # partition against meta would hand back meta itself for an empty
    # partition, and meta's placeholder category would then join the
    # categories of the computed result.
    return ddf.map_partitions(_group_partition, keep, threads, check, normalize_codes, meta=meta,
                              enforce_metadata=False, token="rehabcmg-group")
