#!/usr/bin/env python3
"""Throughput of rehabcmg.group_many from Python.

Generates a realistic mix of fixed-width IRF-PAI records (discharges in all nine
bands, every impairment group of the RIC table, 5 to 25 diagnosis codes of which
about one in seven stands in a tier table, a few records that fail screening),
then groups them with group_many on 1 and 2 threads and prints records per second.

    REHABCMG_LIBRARY=build/src/librehabcmg.so PYTHONPATH=python \\
        python3 bench/python_group_many.py [--count 1000000] [--threads 1 2]

--write FILE saves the generated records (one per line) and --records FILE
groups the records of a file instead of generating them. --breakdown also times
the steps of group_many apart on one thread: laying the records out in one
buffer, the C call, and building the result objects. --no-gc switches Python's
cyclic garbage collector off during the runs, to show its share.
"""

from __future__ import annotations

import argparse
import datetime
import gc
import random
import re
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import ctypes  # noqa: E402

import rehabcmg  # noqa: E402
from rehabcmg import _library, _records, _results  # noqa: E402
from rehabcmg._contract import RECORD_LENGTH  # noqa: E402

# 1-based first positions of the fields the generator fills, and the
# discharge bands, from the library's own lists.
ITEMS = rehabcmg.items()
POSITION = {item.name: item.position for item in ITEMS}
DIAGNOSIS_POSITIONS = [item.position for item in ITEMS if item.kind_name == "diagnosis code"]
SCORE_POSITIONS = [item.position for item in ITEMS if item.kind_name == "score" and item.length == 2]
# The scores in record order: the 17 weighted items, then the 16 of Section GG.
WEIGHTED_ITEM_POSITIONS = [p for p in SCORE_POSITIONS if p < POSITION["R40"]]
SECTION_GG_POSITIONS = [p for p in SCORE_POSITIONS if p > POSITION["R40"]]


def _date(yyyymmdd: int) -> datetime.date:
    return datetime.date(yyyymmdd // 10000, yyyymmdd // 100 % 100, yyyymmdd % 100)


# Discharge bands: first and last discharge date; the newest band, still open,
# is drawn up to the end of its sixth year.
BANDS = [(s.version, _date(s.first_discharge),
          _date(s.last_discharge) if s.last_discharge is not None
          else datetime.date(_date(s.first_discharge).year + 6, 9, 30))
         for s in rehabcmg.rule_sets()]
ICD10_FROM = _date(min(s.first_discharge for s in rehabcmg.rule_sets() if s.code_system == "ICD-10-CM"))
SECTION_GG_FROM = _date(min(s.first_discharge for s in rehabcmg.rule_sets() if s.scoring == "section GG"))


def table_codes(header: str, pattern: str) -> list:
    text = (ROOT / "src" / "grouper" / header).read_text()
    return sorted(set(re.findall(pattern, text)))


class RecordGenerator:
    """Makes realistic records; the codes come from the library's own tables."""

    def __init__(self, seed: int):
        self.random = random.Random(seed)
        self.impairment_groups = table_codes("classification/ric_table.h", r'\{"([0-9.]+)",\s+"\d\d"\}')
        self.icd9_tier = table_codes("tiering/tables/icd9_tier_rows.h", r'\{"([^"]+)",\s*\'[BCD]\'')
        self.icd10_tier = table_codes("tiering/tables/icd10_tier_rows.h", r'\{"([^"]+)",\s*\'[BCD]\'')
        # Every code of the paired and conditional rows.
        any_code = r'"([A-Z][0-9][0-9A-Z]\.[0-9A-Z^]*)"'
        self.icd10_other = (table_codes("tiering/tables/icd10_pair_rows.h", any_code)
                            + table_codes("tiering/tables/icd10_conditional_rows.h", any_code))
        if not (self.impairment_groups and self.icd9_tier and self.icd10_tier and self.icd10_other):
            raise SystemExit("could not read the codes of the library's tables")
        self.blank = bytearray(b" " * RECORD_LENGTH)

    def diagnosis(self, icd10: bool) -> str:
        r = self.random
        draw = r.random()
        if icd10:
            if draw < 0.12:
                return r.choice(self.icd10_tier)
            if draw < 0.15:
                return r.choice(self.icd10_other)
            code = f"{r.choice('LMNORSTZ')}{r.randrange(100):02d}.{r.randrange(10)}"
            return code.ljust(8, "^")
        if draw < 0.12:
            return r.choice(self.icd9_tier)
        return f"{r.randrange(700, 800)}.{r.randrange(100)}"

    def record(self) -> bytes:
        r = self.random
        rec = self.blank[:]

        def put(position: int, value: str) -> None:
            rec[position - 1:position - 1 + len(value)] = value.encode("ascii")

        _, first, last = r.choice(BANDS)
        discharge = first + datetime.timedelta(days=r.randrange((last - first).days + 1))
        admission = discharge - datetime.timedelta(days=r.randrange(3, 40))
        age_days = int(365.25 * r.triangular(18, 100, 80)) + r.randrange(365)
        birth = admission - datetime.timedelta(days=age_days)

        screening = r.random()
        put(POSITION["ASMT_SYS_CD"], "IRF-PAX" if screening < 0.005 else "IRF-PAI")
        put(POSITION["TRANS_TYPE_CD"], "3" if screening > 0.995 else r.choice("12"))
        put(POSITION["R6"], birth.strftime("%Y%m%d"))
        put(POSITION["R12"], admission.strftime("%Y%m%d"))
        put(POSITION["R40"], discharge.strftime("%Y%m%d"))
        group = "99.9" if 0.005 <= screening < 0.01 else r.choice(self.impairment_groups)
        put(POSITION["R21A"], "  " + group)

        if discharge >= SECTION_GG_FROM:
            for position in SECTION_GG_POSITIONS:
                put(position, r.choice(("01", "02", "03", "03", "04", "04", "05", "06",
                                        "07", "09", "10", "88")))
            put(POSITION["H0350"], str(r.randrange(1, 7)))
            put(POSITION["H0400"], str(r.randrange(0, 4)))
        else:
            for position in WEIGHTED_ITEM_POSITIONS:
                put(position, f"{r.randrange(1, 8):02d}")

        icd10 = discharge >= ICD10_FROM
        for position in DIAGNOSIS_POSITIONS[:r.randrange(5, 26)]:
            put(position, self.diagnosis(icd10))
        return bytes(rec)


def timed(function, *args):
    start = time.perf_counter()
    value = function(*args)
    return value, time.perf_counter() - start


def breakdown(records: list, chunk_size: int) -> None:
    """Times the three steps of one-thread group_many apart."""
    lib = _library.library()
    row_size = _results.ROW_SIZE
    pack = call = build = 0.0
    for start in range(0, len(records), chunk_size):
        chunk = records[start:start + chunk_size]
        packed, seconds = timed(_records.pack, chunk)
        pack += seconds
        results = bytearray(len(chunk) * row_size)
        view = (ctypes.c_char * len(results)).from_buffer(results)
        _, seconds = timed(lib.rehabcmg_group_records, packed, RECORD_LENGTH, len(chunk), view)
        call += seconds
        del view
        _, seconds = timed(_results.decode_rows, results)
        build += seconds
    n = len(records)
    for name, seconds in (("lay out records", pack), ("C batch call", call),
                          ("build Groupings", build)):
        print(f"  {name:16} {seconds:7.3f} s  {seconds / n * 1e9:6.0f} ns/record")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--repeat", type=int, default=3, help="runs per thread count")
    parser.add_argument("--chunk-size", type=int, default=rehabcmg.DEFAULT_CHUNK_SIZE)
    parser.add_argument("--seed", type=int, default=20261211)
    parser.add_argument("--records", type=Path, help="group the records of this file (one per line)")
    parser.add_argument("--write", type=Path, help="write the generated records to this file")
    parser.add_argument("--breakdown", action="store_true")
    parser.add_argument("--no-gc", action="store_true",
                        help="switch the cyclic garbage collector off while grouping")
    args = parser.parse_args()

    if args.records:
        with args.records.open("rb") as f:
            records = [line.rstrip(b"\r\n") for line in f]
        print(f"read {len(records):,} records from {args.records}")
    else:
        generator = RecordGenerator(args.seed)
        records, seconds = timed(lambda: [generator.record() for _ in range(args.count)])
        print(f"generated {len(records):,} records in {seconds:.1f} s")
        if args.write:
            with args.write.open("wb") as f:
                f.writelines(record + b"\n" for record in records)

    print(f"library {rehabcmg.library_path()} (release {rehabcmg.release_version()}), "
          f"Python {sys.version.split()[0]}, chunks of {args.chunk_size}")
    if args.no_gc:
        gc.disable()
    digest = None
    codes: dict = {}
    bands: dict = {}
    for threads in args.threads:
        rates = []
        for _ in range(args.repeat):
            gc.collect()
            results, seconds = timed(rehabcmg.group_many, records, threads, args.chunk_size)
            rates.append(len(records) / seconds)
            # The runs must agree; a digest is kept rather than the results, so
            # that no run pays the collector for an earlier run's million objects.
            run_digest = hash(tuple(results))
            if digest is None:
                digest = run_digest
                for g in results:
                    codes[g.return_code] = codes.get(g.return_code, 0) + 1
                    bands[g.grouper_version] = bands.get(g.grouper_version, 0) + 1
            elif run_digest != digest:
                raise SystemExit(f"threads={threads}: results differ from the first run")
            del results
        runs = ", ".join(f"{rate:,.0f}" for rate in rates)
        print(f"group_many threads={threads}: best {max(rates):10,.0f} records/s (runs: {runs})")
    gc.enable()
    print("return codes:", dict(sorted(codes.items())))
    print("bands:", dict(sorted(bands.items())))
    if args.breakdown:
        print("one thread, step by step:")
        breakdown(records, args.chunk_size)


if __name__ == "__main__":
    main()
