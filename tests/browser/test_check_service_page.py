"""check_service_page.py fails on the service page with one fault put in its
script: a changed field left unmarked, a value rewritten by the page, a late
answer shown over a later grouping, a row of an upload dropped, an image
from another host, a refusal reworded, no box for the access token. Each
script is the page's own page.js changed in one place, given to the page in
place of the server's."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REHABCMG = os.environ.get("SERVICE_PAGE_REHABCMG")
EXAMPLES = os.environ.get("SERVICE_PAGE_EXAMPLES")
SCRIPT = os.path.join(HERE, "..", "..", "cli", "serve", "page", "page.js")

FAULTS = [
    # name, part run, (text of page.js, what it becomes), what the check must say
    ("a changed tier left unmarked", "page",
     ("const changed = previous !== null && now !== before;",
      "const changed = previous !== null && now !== before && key !== 'tier';"),
     ": tier changed=false marker shown=False, but it differs"),
    ("a value rewritten as a number", "page",
     ("const shown = (value) => (value === null || value === undefined ? '' : String(value));",
      "const shown = (value) => (value === null || value === undefined ? '' :"
      " String(/^[0-9]+[.][0-9]+$/.test(String(value)) ? Number(value) : value));"),
     "the example: grouper_version shown '4', the command gives '4.00'"),
    ("a late answer shown over a later grouping", "page",
     ("if (number !== asked) return; // the items changed since: a later grouping is coming", ""),
     "(first_answered): result shown "),
    ("the last row of an upload dropped", "page",
     ("rows.slice(0, BATCH_ROWS_SHOWN)", "rows.slice(0, Math.min(rows.length - 1, BATCH_ROWS_SHOWN))"),
     "the upload's rows "),
    ("an image from another host", "page",
     ("    start();\n  });", "    new Image().src = 'https://counter.example.com/p.gif';\n    start();\n  });"),
     # refused by the page's policy (a console error) or blocked by the driver
     "https://counter.example.com/p.gif"),
    ("a refusal reworded", "refusals",
     ("showError(error instanceof ServerError ? error.message :",
      "showError(error instanceof ServerError ? `The server could not answer: ${error.message}` :"),
     "refusals: at start the page shows error 'The server could not answer: "),
    ("no box for the access token", "token",
     ("error instanceof ServerError && error.status === 401", "error instanceof ServerError && error.status === 403"),
     "the page does not ask for the token"),
]


@unittest.skipUnless(REHABCMG and EXAMPLES, "run by CTest (service_page_checker), which names the programs")
class PutInFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(SCRIPT, encoding="utf-8") as f:
            cls.script = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def failures_of(self, name, part, change):
        old, new = change
        self.assertEqual(self.script.count(old), 1, f"{name}: page.js no longer holds {old!r} once")
        work = os.path.join(self.folder.name, name.replace(" ", "_"))
        os.makedirs(work)
        script = os.path.join(work, "page.js")
        with open(script, "w", encoding="utf-8") as f:
            f.write(self.script.replace(old, new))
        done = subprocess.run([sys.executable, os.path.join(HERE, "check_service_page.py"), "--rehabcmg", REHABCMG,
                               "--examples", EXAMPLES, "--work", work, "--parts", part, "--page-script", script],
                              capture_output=True, text=True, timeout=280, check=False)
        failures = [line[len("FAILED: "):] for line in done.stdout.splitlines() if line.startswith("FAILED: ")]
        return done.returncode, failures, done.stdout + done.stderr

    def test_each_fault_put_in_is_reported(self):
        for name, part, change, said in FAULTS:
            with self.subTest(name):
                status, failures, output = self.failures_of(name, part, change)
                self.assertEqual(status, 1, output)
                self.assertTrue(any(said in failure for failure in failures), output)


if __name__ == "__main__":
    unittest.main()
