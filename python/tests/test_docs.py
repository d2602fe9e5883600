"""The examples of docs/python.md run as shown with the package under test:
each block that runs Python from the repository,

    REHABCMG_LIBRARY=build/src/librehabcmg.so PYTHONPATH=python /usr/bin/python3 - <<'EOF'
    ...
    EOF

is run with this interpreter, the package under test and the library the
tests use (an installed wheel's, in the wheel's test), from the repository's
folder, and must print exactly the text block after it. The blocks are found
by the documentation runner's own reading of the page
(tests/docs/run_docs.py, which runs every page's blocks against the build).
"""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

import rehabcmg
from _support import PACKAGE_PARENT, REPOSITORY

DOCS = REPOSITORY / "docs"
RUNNER = REPOSITORY / "tests" / "docs"
PYTHON_RUN = re.compile(
    r"REHABCMG_LIBRARY=build/src/librehabcmg\.so PYTHONPATH=python /usr/bin/python3 - "
    r"<<'(\w+)'\n(.*)\n\1\n", re.S)


def examples(document: Path):
    """(line, code, printed) of each Python block of a document."""
    sys.path.insert(0, str(RUNNER))
    try:
        import run_docs
    finally:
        sys.path.remove(str(RUNNER))
    found = []
    for block in run_docs.blocks(document):
        m = PYTHON_RUN.fullmatch(block.text)
        if block.kind == "sh" and m:
            found.append((block.line, m.group(2) + "\n", block.output or ""))
    return found


def library_location() -> str:
    """The library the tests use, as a path that holds from the repository."""
    path = rehabcmg.library_path()
    return str(Path(path).resolve()) if os.sep in path else ""


@unittest.skipUnless((DOCS / "python.md").is_file() and (RUNNER / "run_docs.py").is_file(),
                     "no docs folder beside the package")
class Examples(unittest.TestCase):
    def test_python_md_examples_print_what_it_shows(self):
        found = examples(DOCS / "python.md")
        # The document's examples: the grouping functions, the library's
        # lists, data frames, checks and errors.
        self.assertGreaterEqual(len(found), 5)
        env = dict(os.environ, PYTHONPATH=str(PACKAGE_PARENT), PYTHONDONTWRITEBYTECODE="1",
                   PYTHONWARNINGS="default")
        location = library_location()
        if location:
            env["REHABCMG_LIBRARY"] = location
        else:
            env.pop("REHABCMG_LIBRARY", None)
        for line, code, printed in found:
            with self.subTest(line=line):
                run = subprocess.run([sys.executable, "-"], input=code, cwd=REPOSITORY, env=env,
                                     capture_output=True, text=True, timeout=300)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, printed, run.stderr)


if __name__ == "__main__":
    unittest.main()
