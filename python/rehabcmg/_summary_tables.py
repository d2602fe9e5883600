"""The tables of a summary as pandas DataFrames, built from the library's JSON
(rehabcmg_summary_json, "format": 1) alone: each list of the JSON becomes a
frame with one row per entry, its counts as pandas' nullable Int64, where a
count the library suppressed (null) is missing (pd.NA). Nothing is counted,
summed or left out here: every number comes from the JSON as it stands.

Imported by summarize() only, once pandas can be."""

from __future__ import annotations

from typing import Dict, Iterator, List

import pandas as pd

TIERS = ("A", "B", "C", "D")


def _frame(rows: List[dict], columns: Dict[str, str]):
    """A frame of `rows` (dicts), with `columns` (name: dtype) in order; a
    missing or null value is pd.NA."""
    data = {name: pd.array([row.get(name) for row in rows], dtype=dtype)
            for name, dtype in columns.items()}
    return pd.DataFrame(data, columns=list(columns))


def _flat_tiers(entry: dict) -> dict:
    """An entry with its tiers ({"A": n, ...}) as columns of its own."""
    flat = {key: value for key, value in entry.items() if key != "tiers"}
    flat.update(entry.get("tiers") or {})
    return flat


def _tables(j: dict) -> Dict[str, object]:
    counted = {"assessments": "Int64", "grouped": "Int64"}
    tiers = {tier: "Int64" for tier in TIERS}
    months = j["by_discharge_month"]
    tables = {
        "totals": _frame([{**j["assessments"],
                           "unrecognised_results": j["unrecognised_results"],
                           "other_messages": j["unusable_messages"]["other_messages"],
                           "cognitive_score_outside": j["cognitive_score"]["outside"],
                           "age_outside": j["age"]["outside"],
                           **{k: j["checks"][k] for k in ("checked", "with_warnings", "warnings")}}],
                         {"read": "Int64", "grouped": "Int64", "not_grouped": "Int64",
                          "unrecognised_results": "Int64", "other_messages": "Int64",
                          "cognitive_score_outside": "Int64", "age_outside": "Int64",
                          "checked": "Int64", "with_warnings": "Int64", "warnings": "Int64"}),
        "input_kinds": _frame(j["by_input_kind"], {"input_kind": "string", "assessments": "Int64"}),
        "return_codes": _frame(j["by_return_code"], {"return_code": "Int64", "text": "string",
                                                      "assessments": "Int64"}),
        "messages": _frame(j["unusable_messages"]["messages"], {"message": "string",
                                                                "assessments": "Int64"}),
        "rule_sets": _frame(j["by_rule_set"], {"rule_set": "string", **counted}),
        "months": _frame(months["months"] + [{"month": "unknown", **months["unknown"]},
                                             {"month": "outside", **months["outside"]}],
                         {"month": "string", **counted}),
        "fiscal_years": _frame(j["by_fiscal_year"], {"fiscal_year": "Int64", **counted}),
        "tiers": _frame([{"tier": tier, "stays": j["by_tier"][tier]} for tier in TIERS],
                        {"tier": "string", "stays": "Int64"}),
        "rics": _frame([_flat_tiers(e) for e in j["by_ric"]], {"ric": "string", "stays": "Int64",
                                                                **tiers}),
        "cmgs": _frame([_flat_tiers(e) for e in j["by_cmg"]], {"cmg": "string", "ric": "string",
                                                               "stays": "Int64", **tiers}),
    }
    motor_rics, motor_bins = [], []
    for scoring in j["motor_score"]["scorings"]:
        for ric in scoring["by_ric"]:
            key = {"scoring": scoring["scoring"], "ric": ric["ric"]}
            motor_rics.append({**key, "stays": ric["stays"], "outside": ric["outside"]})
            motor_bins += [{**key, **b} for b in ric["bins"]]
    tables["motor_score_rics"] = _frame(motor_rics, {"scoring": "string", "ric": "string",
                                                     "stays": "Int64", "outside": "Int64"})
    tables["motor_scores"] = _frame(motor_bins, {"scoring": "string", "ric": "string",
                                                 "from": "Int64", "to": "Int64", "stays": "Int64"})
    tables["cognitive_scores"] = _frame(j["cognitive_score"]["bins"], {"score": "Int64",
                                                                      "stays": "Int64"})
    tables["ages"] = _frame(j["age"]["bins"], {"age": "Int64", "stays": "Int64"})
    if j["checks"]["checked"] != 0:
        tables["warning_kinds"] = _frame(j["checks"]["by_kind"], {"kind": "string",
                                                                  "warnings": "Int64"})
        tables["warning_items"] = _frame(j["checks"]["by_item"], {"item": "string",
                                                                  "warnings": "Int64"})
    weights = j["weights"]
    if weights is not None:
        weighed = {"weighted_stays": "Int64", "weight_sum": "Float64", "case_mix_index": "Float64"}
        tables["case_mix"] = _frame([weights], {"key": "string", "rows": "Int64",
                                                "rows_of_other_cmgs": "Int64", **weighed,
                                                "missing_weights": "Int64"})
        tables["missing_weights"] = _frame(weights["missing"], {"cmg": "string", "tier": "string",
                                                                "stays": "Int64"})
        tables["case_mix_by_ric"] = _frame(weights["by_ric"], {"ric": "string", **weighed})
        tables["case_mix_by_month"] = _frame(weights["by_discharge_month"], {"month": "string",
                                                                             **weighed})
        tables["case_mix_by_fiscal_year"] = _frame(weights["by_fiscal_year"],
                                                   {"fiscal_year": "Int64", **weighed})
    return tables


class Summary:
    """The case-mix summary of a batch, as the library wrote it: `json` is
    its JSON parsed (a dict), and each table of the report is a DataFrame,
    an attribute of its name and an item (summary["rics"]); iterating gives
    the names. Counts are Int64, pd.NA where the library suppressed them.

    totals (one row: read, grouped, not_grouped, unrecognised_results,
    other_messages, cognitive_score_outside, age_outside, checked,
    with_warnings, warnings), input_kinds, return_codes, messages,
    rule_sets, months (the months, then "unknown" and "outside"),
    fiscal_years, tiers, rics and cmgs (stays with columns A to D),
    motor_score_rics, motor_scores (bins from, to), cognitive_scores, ages;
    warning_kinds and warning_items when rows were checked; case_mix (one
    row), missing_weights, case_mix_by_ric, case_mix_by_month and
    case_mix_by_fiscal_year when weights were given."""

    __slots__ = ("json", "tables")

    def __init__(self, parsed: dict):
        self.json = parsed
        self.tables = _tables(parsed)

    def __getattr__(self, name: str):
        if name in Summary.__slots__:  # not set yet (a copy being made)
            raise AttributeError(name)
        try:
            return self.tables[name]
        except KeyError:
            raise AttributeError(f"the summary has no table {name!r}") from None

    def __getitem__(self, name: str):
        return self.tables[name]

    def __iter__(self) -> Iterator[str]:
        return iter(self.tables)

    def __contains__(self, name) -> bool:
        return name in self.tables

    def __len__(self) -> int:
        return len(self.tables)

    def __repr__(self) -> str:
        return (f"Summary(read={self.json['assessments']['read']}, "
                f"suppressed_below={self.json['suppressed_below']}, tables={list(self.tables)})")
