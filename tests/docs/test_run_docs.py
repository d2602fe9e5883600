"""The documentation runner's reading of a page and its matching of output:
what it would wrongly pass or wrongly fail if either were off."""

import argparse
import os
import sys
import tempfile
import textwrap
import time
import unittest
from pathlib import Path

import run_docs
from run_docs import blocks, console_steps, matches, run_page

PAGE = '''# A page

```console
$ printf 'a\\nb\\n'
a
b
$ cat <<'EOF'
x
EOF
x
$ python3 -c '
print(1)'
1
$ echo one \\
  two
one two
```

<!-- not run: a benchmark -->
```sh
bench
```

```sh
echo hi
```

```text
hi
```

It prints:

```text
a text no block made
```

<!-- file: a.c -->

```c
int main(void) { return 0; }
```

```c
int f(void);
```
'''


class Reading(unittest.TestCase):
    def setUp(self):
        self.found = blocks(Path("page.md"), PAGE)

    def test_blocks_kinds_and_outputs(self):
        kinds = [(b.line, b.kind, b.lang) for b in self.found]
        self.assertEqual(kinds, [(3, "console", "console"), (20, "not run", "sh"), (24, "sh", "sh"),
                                 (34, "", "text"), (40, "file", "c"), (44, "", "c")])
        self.assertEqual(self.found[1].marker, ("not run", "a benchmark"))
        self.assertEqual(self.found[2].output, "hi\n")
        self.assertEqual(self.found[4].marker, ("file", "a.c"))

    def test_a_text_block_after_prose_is_no_output(self):
        self.assertIsNone(self.found[1].output)   # a not-run block takes no output
        self.assertEqual(self.found[3].text, "a text no block made\n")

    def test_console_commands_go_on_while_the_shell_would_read_on(self):
        steps = console_steps(self.found[0])
        self.assertEqual([(line, command) for line, command, _ in steps], [
            (4, "printf 'a\\nb\\n'"),
            (7, "cat <<'EOF'\nx\nEOF"),
            (11, "python3 -c '\nprint(1)'"),
            (14, "echo one \\\n  two"),
        ])
        self.assertEqual([shown for _, _, shown in steps], ["a\nb\n", "x\n", "1\n", "one two\n"])

    def test_a_console_block_must_start_with_a_command(self):
        block = blocks(Path("p.md"), "```console\noutput\n$ true\n```\n")[0]
        with self.assertRaisesRegex(ValueError, "starts with a command"):
            console_steps(block)


class Matching(unittest.TestCase):
    def test_cases(self):
        cases = [
            # shown, printed, matches
            ("a\nb\n", "a\nb\n", True),
            ("a\nb\n", "a\nc\n", False),
            ("a\n", "a\nb\n", False),               # a line more
            ("a\nb\n", "a\n", False),               # a line fewer
            ("a  \n", "a\n", True),                 # trailing blanks dropped
            (" a\n", "a\n", False),                 # leading ones kept
            ("", "", True),
            ("", "x\n", False),                     # nothing shown: nothing printed
            ("...\n", "", True),
            ("...\n", "a\nb\n", True),
            ("a\n...\nz\n", "a\nz\n", True),
            ("a\n...\nz\n", "a\nb\nc\nz\n", True),
            ("a\n...\nz\n", "a\nb\nc\n", False),    # the line after ... must come
            ("took \\d+ ms (re)\n", "took 12 ms\n", True),
            ("took \\d+ ms (re)\n", "took 12 ms!\n", False),   # the whole line
            ("took \\d+ ms\n", "took 12 ms\n", False),         # a regex only when marked
            ("[ OK ] T.A (* ms) (glob)\n", "[ OK ] T.A (12 ms)\n", True),
            ("[ OK ] T.A (* ms) (glob)\n", "[ OK ] T.B (12 ms)\n", False),   # only * is loose
            ("a.c (glob)\n", "abc\n", False),
        ]
        for shown, printed, expected in cases:
            with self.subTest(shown=shown, printed=printed):
                self.assertIs(matches(shown, printed), expected)


# A stand-in for a page's server: says its address, writes its process id for
# the test, and ends with the status given (or never says its address).
FAKE_SERVER = textwrap.dedent("""\
    import os, signal, sys, time
    open("server.pid", "w").write(str(os.getpid()))
    on_term = int(sys.argv[1])
    if sys.argv[2] == "say":
        print("fake: serving on http://127.0.0.1:9/", file=sys.stderr, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(on_term))
    while True:
        time.sleep(0.1)
    """)


class PageServer(unittest.TestCase):
    """<!-- server: COMMAND -->: started before the blocks, its address in
    $SERVER, ended by SIGTERM after them, and a page failed when it does
    otherwise than it should."""

    def run_with(self, arguments: str, block: str) -> tuple[dict, list[str], int]:
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        repo, build = folder / "repo", folder / "build"
        repo.mkdir()
        build.mkdir()
        (repo / "fake_server.py").write_text(FAKE_SERVER, encoding="utf-8")
        page = repo / "page.md"
        page.write_text(f"# A page\n\n<!-- server: {sys.executable} fake_server.py {arguments} -->\n\n{block}",
                        encoding="utf-8")
        args = argparse.Namespace(repo=repo, build=build, database="none")
        counts, problems = run_page(page, args, {"console", "sh"}, dict(os.environ))
        work = build / "tests" / "docs" / "page"
        pid = int((work / "server.pid").read_text())
        return counts, problems, pid

    def assertEnded(self, pid: int) -> None:
        for _ in range(100):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.05)
        self.fail(f"the server {pid} still runs after the page")

    def test_the_blocks_get_its_address_and_it_is_stopped(self):
        counts, problems, pid = self.run_with("0 say", "```console\n$ echo $SERVER/healthz\nhttp://127.0.0.1:9/healthz\n```\n")
        self.assertEqual(problems, [])
        self.assertEqual(counts["ran"], 1)
        self.assertEnded(pid)

    def test_a_failing_block_still_stops_it(self):
        counts, problems, pid = self.run_with("0 say", "```console\n$ echo other\nshown\n```\n")
        self.assertEqual(len(problems), 1)
        self.assertIn("echo other", problems[0])
        self.assertEnded(pid)

    def test_a_server_that_ends_badly_fails_the_page(self):
        _, problems, pid = self.run_with("3 say", "```console\n$ true\n```\n")
        self.assertEqual(len(problems), 1)
        self.assertIn("ended with status 3 after SIGTERM", problems[0])
        self.assertEnded(pid)

    def test_a_server_that_says_no_address_fails_the_page_unrun(self):
        start = run_docs.SERVER_START
        run_docs.SERVER_START = 5
        self.addCleanup(setattr, run_docs, "SERVER_START", start)
        counts, problems, pid = self.run_with("0 silent", "```console\n$ true\n```\n")
        self.assertEqual(counts["ran"], 0)
        self.assertEqual(len(problems), 1)
        self.assertIn("said no address in 5 s", problems[0])
        self.assertEnded(pid)


if __name__ == "__main__":
    unittest.main()
