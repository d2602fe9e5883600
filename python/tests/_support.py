"""Shared helpers of the rehabcmg Python tests."""

from __future__ import annotations

import os
import random
import subprocess
import sys
import tempfile
from contextlib import contextmanager
from pathlib import Path
from xml.sax.saxutils import escape

import rehabcmg
from rehabcmg import RECORD_LENGTH

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLES = REPOSITORY / "examples"
# The folder holding the package under test: python/ of the repository, or
# the site-packages of an environment the wheel was installed into.
PACKAGE_PARENT = Path(rehabcmg.__file__).resolve().parent.parent

# The fields the grouper reads: element name, first position (1-based), length.
# R21A is given the nine positions that the grouper reads (720-728).
FIELDS = (
    [("ASMT_SYS_CD", 1, 10), ("TRANS_TYPE_CD", 11, 1), ("R6", 657, 8), ("R12", 688, 8),
     ("R21A", 720, 9)]
    + [(f"R24{letter}", 754 + 8 * i, 8) for i, letter in enumerate("ABCDEFGHIJ")]
    + [(name, position, 2) for name, position in zip(
        ["R39AA", "R39BA", "R39CA", "R39DA", "R39EA", "R39FA", "R39GA", "R39HA", "R39IA",
         "R39JA", "R39LA", "R39MA", "R39NA", "R39OA", "R39PA", "R39QA", "R39RA"],
        [882, 888, 894, 900, 906, 912, 918, 924, 930, 936, 948, 956, 962, 970, 978, 984, 990])]
    + [("R40", 996, 8)]
    + [(f"R24{letter}", 1132 + 8 * i, 8) for i, letter in enumerate("KLMNOPQRSTUVWXY")]
    + [(name, position, 2) for name, position in zip(
        ["GG0130A1", "GG0130B1", "GG0130C1", "GG0130E1", "GG0130F1", "GG0130G1", "GG0130H1",
         "GG0170B1", "GG0170C1", "GG0170D1", "GG0170E1", "GG0170F1", "GG0170I1", "GG0170J1",
         "GG0170K1", "GG0170M1"],
        [1462, 1468, 1474, 1480, 1486, 1492, 1498,
         1510, 1516, 1522, 1528, 1534, 1548, 1554, 1560, 1572])]
    + [("H0350", 1614, 1), ("H0400", 1615, 1)]
)
assert len(FIELDS) == 66
# The last field read ends the part of a record that the grouper reads.
assert max(position + length - 1 for _, position, length in FIELDS) == RECORD_LENGTH


def example_records() -> list:
    """The lines of examples/assessments.txt, as str."""
    return (EXAMPLES / "assessments.txt").read_text(encoding="ascii").splitlines()


def expected_lines() -> list:
    """examples/expected_output.txt without its heading."""
    return (EXAMPLES / "expected_output.txt").read_text(encoding="ascii").splitlines()[1:]


def as_output_line(number: int, g) -> str:
    """One line as examples/group_records prints it."""
    return (f"{number:4d} {g.return_code:4d} {g.result:<6} {g.motor_score:>5} "
            f"{g.cognitive_score:9d} {g.age:3d} {g.grouper_version:<7} {g.library_version}")


def record_as_xml(record: str) -> str:
    """An XML assessment holding the fields of a fixed-width record; blank fields
    are left out, leading blanks kept."""
    items = []
    for name, position, length in FIELDS:
        value = record[position - 1:position - 1 + length].rstrip(" ")
        if value:
            items.append(f"<{name}>{escape(value)}</{name}>")
    return "<ASSESSMENT>" + "".join(items) + "</ASSESSMENT>"


def varied_records(count: int, seed: int) -> list:
    """Records made by mixing the fields of the example records: each field of a
    new record comes from a randomly chosen example, so bands, eras, scores,
    impairment groups and diagnosis lists combine in new ways and every return
    code of the examples occurs. Some records are cut short, end at a NUL, run
    past the record length or are bytes rather than str."""
    rng = random.Random(seed)
    examples = example_records()
    out = []
    for _ in range(count):
        record = list(rng.choice(examples))
        for _name, position, length in FIELDS:
            donor = rng.choice(examples)
            record[position - 1:position - 1 + length] = donor[position - 1:position - 1 + length]
        text = "".join(record)
        shape = rng.random()
        if shape < 0.05:
            text = text[:rng.randrange(0, RECORD_LENGTH)]
        elif shape < 0.10:
            cut = rng.randrange(0, RECORD_LENGTH)
            text = text[:cut] + "\0" + text[cut + 1:]
        elif shape < 0.15:
            text += "X" * rng.randrange(1, 300)
        out.append(text.encode("ascii") if rng.random() < 0.5 else text)
    return out


@contextmanager
def captured_descriptor_1():
    """Collects what is written on file descriptor 1 (where the library prints)
    while the block runs; the text is in the yielded list afterwards."""
    sys.stdout.flush()
    saved = os.dup(1)
    captured: list = []
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), 1)
        try:
            yield captured
        finally:
            os.dup2(saved, 1)
            os.close(saved)
            sink.seek(0)
            captured.append(sink.read().decode("utf-8", "replace"))


def run_child(code: str) -> subprocess.CompletedProcess:
    """Runs `code` in a new interpreter that imports this package and these
    helpers, with the library this process was given. For a case that could
    crash the process: the tests go on and report it as a failure."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", PYTHONPATH=os.pathsep.join(
        [str(PACKAGE_PARENT), str(Path(__file__).resolve().parent)]))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, timeout=120)
