"""Case-mix grouping of inpatient rehabilitation assessments (IRF-PAI records)
through the rehabcmg C library.

    >>> import rehabcmg
    >>> g = rehabcmg.group(record)          # one fixed-width record, str or bytes
    >>> g.result, g.tier, g.cmg, g.motor_score, g.age
    ('B0102', 'B', '0102', '70', 69)
    >>> rehabcmg.group_many(records, threads=2)   # many records, in input order
    >>> rehabcmg.group_frame(df, keep="stay_id")  # a pandas DataFrame of items
    >>> [w.text for w in rehabcmg.check(record)]  # what is probably mistyped

The library is loaded at the first call, from the path in REHABCMG_LIBRARY,
else from the package folder, else from the system library path.
"""

from rehabcmg._check import CheckResult, CheckWarning, check, check_xml
from rehabcmg._contract import RECORD_LENGTH
from rehabcmg._explain import Explanation, explain
from rehabcmg._frames import EXPLAIN_COLUMNS, ITEMS, group_frame, group_records_frame
from rehabcmg._grouping import (
    group,
    group_iter,
    group_many,
    group_xml,
    group_xml_file,
    release_version,
)
from rehabcmg._library import LibraryNotFoundError, library_path
from rehabcmg._pipeline import DEFAULT_CHUNK_SIZE
from rehabcmg._results import Grouping, describe

__all__ = [
    "CheckResult",
    "CheckWarning",
    "DEFAULT_CHUNK_SIZE",
    "EXPLAIN_COLUMNS",
    "Explanation",
    "RECORD_LENGTH",
    "Grouping",
    "ITEMS",
    "LibraryNotFoundError",
    "check",
    "check_xml",
    "describe",
    "explain",
    "group",
    "group_frame",
    "group_iter",
    "group_many",
    "group_records_frame",
    "group_xml",
    "group_xml_file",
    "library_path",
    "release_version",
]
