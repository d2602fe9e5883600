"""What the library reads, as it publishes it: its items (rehabcmg_items), its
rule sets (rehabcmg_rule_sets), and what a table's column names are
(rehabcmg_match_columns). The package keeps no list of its own: the lists
are read from the loaded library once, at the first call."""

from __future__ import annotations

import ctypes
import functools
import warnings
from dataclasses import dataclass
from typing import List, Optional, Sequence, Tuple

from rehabcmg._contract import MESSAGE_SIZE, ColumnStatus, ItemKind
from rehabcmg._library import ColumnMatchStruct, library


@dataclass(frozen=True, slots=True)
class Item:
    """One item the grouper reads (rehabcmg_item).

    `name` is the item identifier ("R21A"): the XML element and the table
    column that hold it. `label` says what it holds ("impairment group"),
    `kind` is an ItemKind (an int) and `kind_name` the kind in words
    ("identity", "date", "impairment group", "diagnosis code", "score").
    `position` and `length` are its field in a fixed-width record (positions
    counted from 1); `value_position` and `value_length` where a table cell
    or item value is placed and how many bytes it may hold (the field's,
    except R21A: 722 and 7).
    """

    name: str
    label: str
    kind_name: str
    kind: int
    position: int
    length: int
    value_position: int
    value_length: int


@dataclass(frozen=True, slots=True)
class RuleSet:
    """One rule set the library groups by (rehabcmg_rule_set).

    `version` is what grouper_version reports ("4.00"), `code_system` the
    codes its tier tables hold ("ICD-9-CM" or "ICD-10-CM"), `scoring` its
    motor scoring and CMG table ("weighted" or "section GG").
    `first_discharge` and `last_discharge` are its discharge dates as
    YYYYMMDD numbers; `last_discharge` is None for the newest, open-ended
    one. `diagnosis_fields` is how many diagnosis fields it reads from R24A
    on (10 or 25), `caret_ends_list` whether a field beginning with "^" ends
    the list.
    """

    version: str
    code_system: str
    scoring: str
    first_discharge: int
    last_discharge: Optional[int]
    diagnosis_fields: int
    caret_ends_list: bool


def _text(value: bytes) -> str:
    return value.decode("ascii")


@functools.lru_cache(maxsize=None)
def items() -> Tuple[Item, ...]:
    """The items the library reads, in record order, as it publishes them
    (rehabcmg_items): a tuple of Item. rehabcmg.ITEMS holds their names."""
    count = ctypes.c_size_t(0)
    array = library().rehabcmg_items(ctypes.byref(count))
    return tuple(Item(_text(i.name), _text(i.label), _text(i.kind_name), ItemKind(i.kind),
                      i.position, i.length, i.value_position, i.value_length)
                 for i in array[:count.value])


@functools.lru_cache(maxsize=None)
def rule_sets() -> Tuple[RuleSet, ...]:
    """The rule sets the library groups by, in discharge-date order, as it
    publishes them (rehabcmg_rule_sets): a tuple of RuleSet."""
    count = ctypes.c_size_t(0)
    array = library().rehabcmg_rule_sets(ctypes.byref(count))
    return tuple(RuleSet(_text(r.version), _text(r.code_system), _text(r.scoring),
                         r.first_discharge, r.last_discharge or None, r.diagnosis_fields,
                         bool(r.caret_ends_list))
                 for r in array[:count.value])


def item_names() -> Tuple[str, ...]:
    """The items' names in record order: rehabcmg.ITEMS."""
    return tuple(item.name for item in items())


class ColumnNameWarning(UserWarning):
    """A column (or an item name of group_items) that the library reads
    otherwise than its name suggests, in the library's words
    (rehabcmg_match_columns): a name that would be an item's but for its
    case, blanks, marks or a reader's suffix ("r40", "R24 B", "R40.1"),
    which is ignored; or a second column naming an item, which makes every
    row unusable."""


def match_columns(names: Sequence[Optional[str]], stacklevel: Optional[int] = 2) -> List[int]:
    """Reads a table's column names as the library's table functions do
    (rehabcmg_match_columns) and returns each one's ColumnStatus (OTHER, ITEM,
    NEAR_MISS or REPEATED); None stands for a name that is no text, which
    names nothing. Each near miss and repeated item is a ColumnNameWarning
    with the library's text, issued `stacklevel` frames up (not issued when
    it is None); when no name is an item's, ValueError with the library's
    message of why the table is not read."""
    count = len(names)
    encoded = [None if name is None else str.encode(name, "utf-8", "surrogatepass")
               for name in names]
    pointers = (ctypes.c_char_p * max(count, 1))(*encoded)
    lengths = (ctypes.c_size_t * max(count, 1))(*(0 if n is None else len(n) for n in encoded))
    matches = (ColumnMatchStruct * max(count, 1))()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    found = library().rehabcmg_match_columns(pointers, lengths, count, matches, message,
                                             MESSAGE_SIZE)
    if found < 0:
        raise RuntimeError("rehabcmg_match_columns refused its arguments")
    statuses = []
    for match in matches[:count]:
        statuses.append(ColumnStatus(match.status))
        if match.warning and stacklevel is not None:
            warnings.warn(match.warning.decode("utf-8", "replace"), ColumnNameWarning,
                          stacklevel=stacklevel + 1)
    if found == 0:
        raise ValueError(message.value.decode("utf-8", "replace"))
    return statuses
