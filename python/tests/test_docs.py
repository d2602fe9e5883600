"""The examples of docs/python.md run as shown: each block that runs Python
from the repository,

    REHABCMG_LIBRARY=build/src/librehabcmg.so PYTHONPATH=python /usr/bin/python3 - <<'EOF'
    ...
    EOF

followed by the text block of what it prints, is run with this interpreter,
the package under test and the library the tests use, from the repository's
folder, and must print exactly that text. (The documents' other blocks, the
commands of a benchmark, an installation or a Dask cluster, are not run
here: test_dask runs a cluster of its own.)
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
RUN = re.compile(
    r"```sh\nREHABCMG_LIBRARY=build/src/librehabcmg\.so PYTHONPATH=python /usr/bin/python3 - "
    r"<<'(\w+)'\n(.*?)\n\1\n```\n+(?:It prints|prints)[^\n]*\n+```text\n(.*?)```", re.S)


def examples(document: Path):
    """(line, code, printed) of each example of a document."""
    text = document.read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start()) + 1, m.group(2), m.group(3))
            for m in RUN.finditer(text)]


def library_location() -> str:
    """The library the tests use, as a path that holds from the repository."""
    path = rehabcmg.library_path()
    return str(Path(path).resolve()) if os.sep in path else ""


@unittest.skipUnless((DOCS / "python.md").is_file(), "no docs folder beside the package")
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
