"""Runs inspect_page.mjs on one page and reads what it prints.

The programs come from the environment that CTest sets (tests/browser/
CMakeLists.txt): INSPECT_PAGE (the script), INSPECT_PAGE_NODE,
INSPECT_PAGE_MODULES (the build folder holding node_modules) and
INSPECT_PAGE_CHROMIUM; by hand, node and chromium are found on the path.
"""
import json
import os
import subprocess
from dataclasses import dataclass
from typing import Optional

HERE = os.path.dirname(os.path.abspath(__file__))


@dataclass
class Inspection:
    status: int
    report: Optional[dict]  # the JSON object printed, when status is 0
    errors: str             # what it wrote on standard error


def inspect(page, *options, timeout=120):
    command = [os.environ.get("INSPECT_PAGE_NODE", "node"),
               os.environ.get("INSPECT_PAGE", os.path.join(HERE, "inspect_page.mjs"))]
    if "INSPECT_PAGE_MODULES" in os.environ:
        command += ["--modules", os.environ["INSPECT_PAGE_MODULES"]]
    if "INSPECT_PAGE_CHROMIUM" in os.environ:
        command += ["--chromium", os.environ["INSPECT_PAGE_CHROMIUM"]]
    command += [str(option) for option in options] + [page]
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout, check=False)
    report = json.loads(done.stdout) if done.returncode == 0 else None
    return Inspection(done.returncode, report, done.stderr)
