"""The documentation runner's reading of a page and its matching of output:
what it would wrongly pass or wrongly fail if either were off."""

import unittest
from pathlib import Path

from run_docs import blocks, console_steps, matches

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


if __name__ == "__main__":
    unittest.main()
