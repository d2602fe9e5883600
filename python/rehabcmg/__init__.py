"""Case-mix grouping of inpatient rehabilitation assessments (IRF-PAI records)
through the rehabcmg C library.

    >>> import rehabcmg
    >>> g = rehabcmg.group(record)          # one fixed-width record, str or bytes
    >>> g.result, g.tier, g.cmg, g.motor_score, g.age
    ('B0102', 'B', '0102', '70', 69)
    >>> rehabcmg.group_records(records, threads=2)  # many records, in input order
    >>> rehabcmg.group_items({"R21A": "01.1", "R40": 20191115, ...})  # one assessment
    >>> rehabcmg.group_frame(df, keep="stay_id")  # a pandas DataFrame of items
    >>> [w.text for w in rehabcmg.check(record)]  # what is probably mistyped
    >>> rehabcmg.summarize(df, weights="weights.csv").rics  # the case-mix summary

The library is loaded at the first call, from the path in REHABCMG_LIBRARY,
else from the package folder, else from the system library path. ITEMS, the
names of the items the library reads, is read from it at its first use.
"""

from rehabcmg._catalog import ColumnNameWarning, Item, RuleSet, items, rule_sets
from rehabcmg._check import CheckResult, CheckWarning, check, check_xml
from rehabcmg._contract import RECORD_LENGTH, InputKind
from rehabcmg._explain import Explanation, explain, explain_xml
from rehabcmg._frames import (
    EXPLAIN_COLUMNS,
    check_table,
    explain_table,
    group_frame,
    group_records_frame,
    group_table,
)
from rehabcmg._grouping import (
    group,
    group_iter,
    group_many,
    group_records,
    group_xml,
    group_xml_file,
    release_version,
)
from rehabcmg._items import check_items, explain_items, group_items
from rehabcmg._library import LibraryNotFoundError, library_path
from rehabcmg._pipeline import DEFAULT_CHUNK_SIZE
from rehabcmg._results import Grouping, describe
from rehabcmg._summaries import report, summarize


def __getattr__(name: str):
    # ITEMS is the library's list of its items' names (rehabcmg_items), read
    # when it is first asked for: importing the package loads no library.
    if name == "ITEMS":
        from rehabcmg._catalog import item_names
        return item_names()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


__all__ = [
    "CheckResult",
    "CheckWarning",
    "ColumnNameWarning",
    "DEFAULT_CHUNK_SIZE",
    "EXPLAIN_COLUMNS",
    "Explanation",
    "Grouping",
    "ITEMS",
    "InputKind",
    "Item",
    "LibraryNotFoundError",
    "RECORD_LENGTH",
    "RuleSet",
    "check",
    "check_items",
    "check_table",
    "check_xml",
    "describe",
    "explain",
    "explain_items",
    "explain_table",
    "explain_xml",
    "group",
    "group_frame",
    "group_items",
    "group_iter",
    "group_many",
    "group_records",
    "group_records_frame",
    "group_table",
    "group_xml",
    "group_xml_file",
    "items",
    "library_path",
    "release_version",
    "report",
    "rule_sets",
    "summarize",
]
