#!/usr/bin/python3
"""Throughput of rehabcmg.group_frame and rehabcmg.group_records_frame.

Writes the realistic mix of assessments with build/bench/write_records (a CSV
table of the 66 items and a stay number, and the same assessments as
fixed-width records) and reads the table with pandas twice: all as text
(dtype=str, keep_default_na=False: 66 object columns of str), and as pandas
reads it by itself with only R21A as text (dtype={"R21A": str}: dates and
full score columns int64, score columns with blanks float64 with NaN,
diagnosis codes object columns of str with NaN). It groups both frames, and
the records as a list of str, on each number of threads and prints rows per
second, reading excluded, conversion included.

    REHABCMG_LIBRARY=build/src/librehabcmg.so /usr/bin/python3 \\
        bench/python_group_frame.py [--count 1000000] [--threads 1 2] \\
        [--write-records build/bench/write_records] [--repeat 3]

Then it times the steps of group_frame apart on one thread, in the same run,
for both frames, chunk by chunk as group_frame takes them: the layout of the
item columns as the library's typed columns, the rehabcmg_group_typed_table
calls, and the building of the output columns; and the same for group_records_frame (records into one
fixed-width buffer, the rehabcmg_group_records calls, the output columns).
"""

from __future__ import annotations

import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "python"))

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import rehabcmg  # noqa: E402
from rehabcmg import _frame_chunks, _frame_outputs, _frames, _typed_columns  # noqa: E402
from rehabcmg._contract import RECORD_LENGTH, InputKind  # noqa: E402
from rehabcmg._library import library  # noqa: E402
from rehabcmg._result_arrays import RESULT_DTYPE  # noqa: E402


def best_of(repeat: int, call):
    times = []
    value = None
    for _ in range(repeat):
        started = time.perf_counter()
        value = call()
        times.append(time.perf_counter() - started)
    return min(times), value


def table_steps(label: str, df: pd.DataFrame, repeat: int) -> None:
    """The three steps of group_frame, one after the other on one thread,
    chunk by chunk as group_frame takes them."""
    rows = len(df)
    lib = library()
    chunk = _frames.DEFAULT_FRAME_CHUNK_SIZE
    starts = range(0, rows, chunk)

    def convert():
        columns = [_typed_columns.Column(name, label, df.iloc[:, i])
                   for i, name, label in _frames.item_columns(df, None)]
        return [_typed_columns.chunk_tables(columns, start, min(start + chunk, rows))
                for start in starts]

    convert_time, tables = best_of(repeat, convert)
    results = np.zeros(rows, RESULT_DTYPE)

    def group():
        for start, ((_, structs, _),) in zip(starts, tables):
            out = results[start:start + chunk]
            lib.rehabcmg_group_typed_table(structs, len(structs), len(out), out.ctypes.data)

    group_time, _ = best_of(repeat, group)
    build_time, _ = best_of(repeat, lambda: _frame_outputs.output_frame(
        results, {}, df.index, InputKind.TABLE_ROW))
    report_steps(f"group_frame, {label}", rows, [("columns to typed columns", convert_time),
                                                 ("rehabcmg_group_typed_table", group_time),
                                                 ("output columns", build_time)])


def record_steps(records: list, repeat: int) -> None:
    rows = len(records)
    lib = library()
    values = np.empty(rows, dtype=object)
    values[:] = records
    # Packed as group_records_frame packs them: chunk by chunk, into buffers
    # used in turn; the C call then gets the whole lot in one buffer.
    chunk = _frames.DEFAULT_RECORDS_CHUNK_SIZE
    buffers = _frame_chunks.RecordBuffers(1, chunk)
    pack_time, _ = best_of(repeat, lambda: [buffers.pack(values[s:s + chunk], s)
                                            for s in range(0, rows, chunk)])
    packed = np.array(values.tolist(), dtype=f"S{RECORD_LENGTH}")
    results = np.zeros(rows, RESULT_DTYPE)
    group_time, _ = best_of(repeat, lambda: lib.rehabcmg_group_records(
        packed.ctypes.data_as(ctypes.c_char_p), RECORD_LENGTH, rows, results.ctypes.data))
    build_time, _ = best_of(repeat, lambda: _frame_outputs.output_frame(
        results, {}, pd.RangeIndex(rows), InputKind.RECORD))
    report_steps("group_records_frame", rows, [("records into chunk buffers", pack_time),
                                               ("rehabcmg_group_records", group_time),
                                               ("output columns", build_time)])


def report_steps(name: str, rows: int, steps) -> None:
    total = sum(seconds for _, seconds in steps)
    print(f"{name}, steps apart on one thread ({rows:,} rows, best of the repeats):")
    for step, seconds in steps:
        print(f"  {step:<24} {seconds:7.3f} s  {100 * seconds / total:5.1f} %  "
              f"{rows / seconds:>12,.0f} rows/s")
    print(f"  {'sum':<24} {total:7.3f} s")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=1_000_000)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--write-records", default=str(ROOT / "build" / "bench" / "write_records"))
    arguments = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        table_file = os.path.join(folder, "table.csv")
        records_file = os.path.join(folder, "records.txt")
        subprocess.run([arguments.write_records, "--table", str(arguments.count), table_file],
                       check=True)
        subprocess.run([arguments.write_records, str(arguments.count), records_file], check=True)
        started = time.perf_counter()
        text = pd.read_csv(table_file, dtype=str, keep_default_na=False)
        print(f"read_csv, all text: {len(text):,} rows in {time.perf_counter() - started:.1f} s "
              "(not counted)")
        started = time.perf_counter()
        typed = pd.read_csv(table_file, dtype={"R21A": str})
        print(f"read_csv, R21A as text: {len(typed):,} rows in "
              f"{time.perf_counter() - started:.1f} s (not counted)")
        with open(records_file, encoding="ascii") as lines:
            records = lines.read().splitlines()

    print(f"library {rehabcmg.library_path()}, pandas {pd.__version__}, numpy {np.__version__}, "
          f"{os.cpu_count()} processors")
    kinds = typed[[name for name in typed.columns if name in rehabcmg.ITEMS]].dtypes
    counts = kinds.astype(str).value_counts().items()
    print("item columns read with R21A as text:",
          ", ".join(f"{count} {dtype}" for dtype, count in counts))
    frames = {"66 text columns": text, "R21A as text, numbers as numbers": typed}
    rehabcmg.group_frame(text.head(1000))  # loads the library
    outputs = {}
    for threads in arguments.threads:
        for label, df in frames.items():
            seconds, outputs[label] = best_of(
                arguments.repeat, lambda: rehabcmg.group_frame(df, threads=threads))
            print(f"group_frame, {label:<34} threads={threads}: {seconds:6.3f} s  "
                  f"{len(df) / seconds:>12,.0f} rows/s")
    for threads in arguments.threads:
        seconds, records_out = best_of(
            arguments.repeat, lambda: rehabcmg.group_records_frame(records, threads=threads))
        print(f"group_records_frame, a list of str {'':<13} threads={threads}: {seconds:6.3f} s  "
              f"{len(records) / seconds:>12,.0f} rows/s")
    # All read the same assessments: the same outputs, row by row.
    same = all(out.reset_index(drop=True).equals(records_out.reset_index(drop=True))
               for out in outputs.values())
    print(f"both frames and group_records_frame agree: {same}")
    print("return codes:", dict(records_out["return_code"].value_counts().sort_index()))
    for label, df in frames.items():
        table_steps(label, df, arguments.repeat)
    record_steps(records, arguments.repeat)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
