"""Why an assessment got its group: explain() and explain_xml()."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Optional, Tuple, Union

from rehabcmg._contract import MESSAGE_SIZE, InputKind, ReturnCode
from rehabcmg._grouping import xml_bytes
from rehabcmg._library import ExplanationStruct, ResultStruct, library
from rehabcmg._records import Record, record_bytes
from rehabcmg._results import Grouping, decode_call


@dataclass(frozen=True, slots=True)
class Explanation:
    """The rules behind one grouping, as the library's rehabcmg_explain gives
    them, with the grouping itself.

    For a grouped record: `rule_set` is the rule set that scored the stay
    ("4.00"), `ric` its rehabilitation impairment category ("01" to "21"),
    `cmg_table` "weighted" or "section GG", `cmg_row` the row of that table
    (counted from 1 among the rule set's rows) that gave the CMG, None when none
    matched; `tier_rule` is "single code", "pair", "conditional" or "none",
    `tier_row` the row of that rule's table (None for "none") and `tier_codes`
    the deciding code or the two codes of a pair, as the tables hold them.
    For a record that was not grouped every field but `grouping` is None.
    """

    grouping: Grouping
    rule_set: Optional[str]
    ric: Optional[str]
    cmg_table: Optional[str]
    cmg_row: Optional[int]
    tier_rule: Optional[str]
    tier_row: Optional[int]
    tier_codes: Tuple[str, ...]


def _text(raw: bytes) -> Optional[str]:
    text = raw.decode("ascii")
    return text or None


def explanation_of(grouping: Grouping, why: ExplanationStruct) -> Explanation:
    """The Explanation of a grouping and the rehabcmg_explanation written
    with it (read only when the assessment was grouped)."""
    if grouping.return_code != 0:
        return Explanation(grouping, None, None, None, None, None, None, ())
    codes = tuple(c.value.decode("ascii") for c in why.tier_codes if c.value)
    return Explanation(
        grouping=grouping,
        rule_set=_text(why.rule_set),
        ric=_text(why.ric),
        cmg_table=_text(why.cmg_table),
        cmg_row=why.cmg_row or None,
        tier_rule=_text(why.tier_rule),
        tier_row=why.tier_row or None,
        tier_codes=codes,
    )


def explain(record: Record) -> Explanation:
    """Groups one fixed-width record as group() does and says which rules gave
    the result (rehabcmg_explain). Takes what group() takes."""
    out = ResultStruct()
    why = ExplanationStruct()
    code = library().rehabcmg_explain(record_bytes(record), ctypes.addressof(out), ctypes.addressof(why))
    return explanation_of(decode_call(out, code), why)


def explain_xml(text: Union[str, bytes]) -> Explanation:
    """Groups one assessment given as an XML document as group_xml() does and
    says which rules gave the result (rehabcmg_explain_xml_text). Takes what
    group_xml() takes; a document that cannot be used is no exception: its
    grouping has return code 99 with the parser's description in `detail`,
    and every other field is None."""
    data = xml_bytes(text)
    out = ResultStruct()
    why = ExplanationStruct()
    message = ctypes.create_string_buffer(MESSAGE_SIZE)
    code = library().rehabcmg_explain_xml_text(data, ctypes.addressof(out), ctypes.addressof(why),
                                               message, MESSAGE_SIZE)
    detail = message.value.decode("utf-8", "replace") if code == ReturnCode.UNUSABLE_INPUT else None
    return explanation_of(decode_call(out, code, detail, InputKind.XML), why)
