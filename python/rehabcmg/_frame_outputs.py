"""The outputs of a frame function as columns: the numpy structured array
of rehabcmg_result (and of rehabcmg_explanation) that the library wrote,
each output column built from its field with numpy and pandas' hashing. A
text output takes few distinct values, so it is decoded once per distinct
value, and each distinct message asked of the library once.

Imported by the frame functions only, once numpy and pandas can be.
"""

from __future__ import annotations

from typing import Dict, List

import numpy as np
import pandas as pd

from rehabcmg._contract import ReturnCode
from rehabcmg._result_arrays import RESULT_DTYPE
from rehabcmg._results import row_message


def _text_codes(results, field: str):
    """The distinct texts of a text field of the results, each decoded once
    and with the blanks around it dropped, and each row's index into them.
    A field of up to 8 bytes is hashed as one 64-bit number per row."""
    count = len(results)
    offset = RESULT_DTYPE.fields[field][1]
    size = RESULT_DTYPE.fields[field][0].itemsize
    raw = np.zeros((count, 8), np.uint8)
    raw[:, :size] = results.view(np.uint8).reshape(count, RESULT_DTYPE.itemsize)[
        :, offset:offset + size]
    ended = np.zeros(count, bool)
    for position in range(size):  # what follows the NUL is not the text
        byte = raw[:, position]
        ended |= byte == 0
        byte[ended] = 0
    codes, distinct = pd.factorize(raw.view(np.uint64).ravel())
    texts = [bytes(row).split(b"\0", 1)[0].decode("latin-1").strip(" ")
             for row in np.asarray(distinct, np.uint64).view(np.uint8).reshape(-1, 8)]
    return codes, texts


def _categorical(codes, texts: List[str], present, empty_is_missing: bool = True):
    """A Categorical of texts[codes[i]], missing where not `present` (and
    where the text is "" when `empty_is_missing`); sorted categories."""
    categories = sorted({t for t in texts if t or not empty_is_missing})
    rank = {text: i for i, text in enumerate(categories)}
    remap = np.array([rank.get(t, -1) for t in texts] + [-1], np.intp)
    out = remap[codes]  # a code of -1 takes the last entry, -1
    if present is not None:
        out[~present] = -1
    return pd.Categorical.from_codes(out, categories=categories)


def _messages(results, code, details: Dict[int, str], input_kind: int, results_found,
              versions_found):
    """The message column: the library's message of each row
    (rehabcmg_row_message), asked once for each distinct return code, result
    and grouper_version (what a row's message is made of; `results_found`
    and `versions_found` are their _text_codes), and once for each distinct
    description of a row of 99."""
    result_codes, result_texts = results_found
    version_codes, version_texts = versions_found
    code_codes, _ = pd.factorize(code)
    key = ((code_codes.astype(np.int64) * len(result_texts) + result_codes) * len(version_texts)
           + version_codes)
    key_codes, distinct = pd.factorize(key)
    firsts = np.unique(key_codes, return_index=True)[1]
    base, size = results.ctypes.data, results.itemsize
    words = [row_message(input_kind, int(code[row]), base + row * size) for row in firsts.tolist()]
    if details:
        rows = np.fromiter(details, np.intp, len(details))
        detail_codes, distinct_details = pd.factorize(
            np.array(list(details.values()), dtype=object))
        key_codes = key_codes.copy()
        key_codes[rows] = len(words) + detail_codes
        words += [row_message(input_kind, ReturnCode.UNUSABLE_INPUT, None, d)
                  for d in distinct_details]
    return _categorical(key_codes, words, None, empty_is_missing=False)


def output_frame(results, details: Dict[int, str], index, input_kind: int):
    """The output columns of the rows of `results` (an array of
    rehabcmg_result) as a DataFrame with `index`: `details` is the library's
    description of why each row of 99 could not be used, by row, and
    `input_kind` the kind of input the messages name."""
    code = results["return_code"].astype(np.int32)
    usable = code != ReturnCode.UNUSABLE_INPUT
    grouped = code == ReturnCode.GROUPED

    result_codes, result_texts = _text_codes(results, "result")
    versions = _text_codes(results, "grouper_version")
    motor_codes, motor_texts = _text_codes(results, "motor_score")
    motor_numbers = []
    for text in motor_texts:
        try:
            motor_numbers.append(float(text))
        except ValueError:
            motor_numbers.append(np.nan)
    motor_value = np.array(motor_numbers + [np.nan], np.float64)[motor_codes]
    motor_value[~grouped] = np.nan

    def integers(field: str):
        return pd.arrays.IntegerArray(results[field].astype(np.int32), ~usable)

    columns = {
        "return_code": code,
        "result": _categorical(result_codes, result_texts, grouped),
        "tier": _categorical(result_codes, [t[:1] for t in result_texts], grouped),
        "cmg": _categorical(result_codes, [t[1:] for t in result_texts], grouped),
        "motor_score": _categorical(motor_codes, motor_texts, usable),
        "motor_score_value": motor_value,
        "cognitive_score": integers("cognitive_score"),
        "age": integers("age"),
        "grouper_version": _categorical(*versions, usable),
        "library_version": _categorical(*_text_codes(results, "library_version"), usable),
        "message": _messages(results, code, details, input_kind, (result_codes, result_texts),
                             versions),
    }
    return pd.DataFrame(columns, index=index, copy=False)


def explanation_columns(whys) -> dict:
    """The explanation columns of group_frame(explain=True), built by numpy
    and pandas from the array of rehabcmg_explanation structures."""
    grouped = whys["tier_rule"] != b""

    def text(field: str):
        values = whys[field]
        codes, texts = pd.factorize(values)
        shown = [t.decode("ascii") for t in texts]
        return _categorical(codes, shown, grouped)

    def row(field: str):
        numbers = whys[field].astype(np.int32)
        return pd.arrays.IntegerArray(numbers, ~grouped | (numbers == 0))

    first = np.char.decode(whys["tier_code_1"], "ascii")
    second = np.char.decode(whys["tier_code_2"], "ascii")
    joined = np.where(second != "", np.char.add(np.char.add(first, " "), second), first).astype(object)
    joined[~grouped] = None
    return {
        "rule_set": text("rule_set"),
        "ric": text("ric"),
        "cmg_table": text("cmg_table"),
        "cmg_row": row("cmg_row"),
        "tier_rule": text("tier_rule"),
        "tier_row": row("tier_row"),
        "tier_codes": joined,
    }

