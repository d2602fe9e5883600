#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md and compares what they print
with what the pages show.

Each fenced block of a page is one of:

- ```console: commands after "$ ", each followed by what it prints: what it
  wrote to standard error, then what it wrote to standard output (the order
  of two streams read apart, which a pipeline's timing cannot change). A command
  goes on over the next lines while the shell would still read it: a line
  ending in "\\", an open quote, a here-document up to its closing word.
  "$?" is the status of the block's previous command.
- ```sh: a script, run whole with bash. Its output (standard error, then
  standard output) is the ```text block that follows it with nothing but
  blank lines between; with no such block it must print nothing.
- ```r: R code, run in one R session per page, block after block (what one
  block defines the next may use), with the output shown in the ```text block
  after it, as R prints at the prompt at its default width of 80 (warnings and
  errors in their place among the values).
- ```sql: statements, run in one psql session per page (-X -q: no command
  tags), in a database that holds nothing yet, with the output in the
  ```text block after it.
- a block after <!-- file: NAME -->: its text is written to NAME in the page's
  working folder, for later blocks to use (a C program they compile, say).
- a block after <!-- not run: REASON -->: shown only, and counted as such.

A page may also hold, on a line of its own, <!-- server: COMMAND -->: the
runner starts COMMAND in the page's working folder before the page's first
block, waits for it to write "serving on http://ADDRESS/" (on either
stream, both of which go to server.log there), gives the blocks that address,
without the last "/", as $SERVER, and after the last block sends the
command's process group SIGTERM, upon which the command must end with status
0. A server that says no address, or ends otherwise, fails the page.

Any other block (a ```text block that is no block's output, an excerpt) must
carry a "not run" marker; a block that is none of the above fails the run.

Every page runs in a working folder of its own under the build folder, in
which the repository's top-level entries appear as links and `build` is the
build folder, so the pages' repository-relative paths hold and the files they
write land there. The environment is the caller's, with LC_ALL=C.UTF-8.

What a block shows is matched line by line, trailing blanks dropped, except:

- a line "..." stands for any number of lines, none included;
- a line ending in " (glob)" matches with "*" standing for any characters
  (for what differs between machines and runs: times, paths, sizes);
- a line ending in " (re)" is a Python regular expression the whole line must
  match.

The runner prints, page by page and in total, how many blocks it ran, how many
are marked not run, and how many were left to another run (--kinds chooses
which of console, sh, r and sql run; r and sql run where R with the package,
or a PostgreSQL server with the extension, are there: scripts/r_check.sh and
scripts/postgres_test.sh). It ends with status 1 when a block printed
otherwise than its page shows, or a block is not accounted for.
"""

from __future__ import annotations

import argparse
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

RUN_KINDS = ("console", "sh", "r", "sql")
SERVER_MARKER = re.compile(r"^<!--\s*server:\s*(.*?)\s*-->\s*$", re.M)
SERVER_ADDRESS = re.compile(r"serving on (http://\S+?)/?$", re.M)
SERVER_START = 30   # seconds for a page's server to say its address
SERVER_STOP = 30    # and to end after SIGTERM
FENCE = re.compile(r"^```(\w*)\s*$")
MARKER = re.compile(r"^<!--\s*(not run|file):\s*(.*?)\s*-->\s*$")
HEREDOC = re.compile(r"<<-?\s*(['\"]?)(\w+)\1")
SEPARATOR = "@@rehabcmg-docs-block@@"
TIMEOUT = 600


@dataclass
class Block:
    page: Path
    line: int          # line of the opening fence, counted from 1
    lang: str
    text: str
    marker: tuple[str, str] | None = None   # ("not run", reason) or ("file", name)
    output: str | None = None               # the ```text block after it
    output_line: int = 0

    @property
    def kind(self) -> str:
        if self.marker:
            return self.marker[0]
        return self.lang if self.lang in RUN_KINDS else ""

    def where(self) -> str:
        return f"{self.page}:{self.line}"


def blocks(page: Path, text: str | None = None) -> list[Block]:
    """The fenced blocks of a page, each runnable block with its output."""
    lines = (page.read_text(encoding="utf-8") if text is None else text).split("\n")
    found: list[Block] = []
    marker = None
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        if m:
            marker = (m.group(1), m.group(2))
            i += 1
            continue
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                marker = None
            i += 1
            continue
        end = i + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        block = Block(page, i + 1, m.group(1), "\n".join(lines[i + 1:end]) + "\n", marker)
        marker = None
        previous = found[-1] if found else None
        if (block.lang == "text" and not block.marker and previous is not None
                and previous.kind in ("sh", "r", "sql") and previous.output is None
                and all(not l.strip() for l in lines[previous_end + 1:i])):
            previous.output = block.text
            previous.output_line = block.line
        else:
            found.append(block)
        previous_end = end
        i = end + 1
    return found


def incomplete(command: str) -> bool:
    """Whether the shell would read more lines to finish this command."""
    if command.endswith("\\"):
        return True
    lines = command.split("\n")
    for m in HEREDOC.finditer(lines[0]):
        if m.group(2) not in (l.strip() for l in lines[1:]):
            return True
    check = subprocess.run(["bash", "-n", "-c", command], capture_output=True, text=True)
    return "unexpected end of file" in check.stderr or "unexpected EOF" in check.stderr


def console_steps(block: Block) -> list[tuple[int, str, str]]:
    """(line, command, output shown) of each command of a console block."""
    steps: list[tuple[int, str, list[str]]] = []
    lines = block.text.rstrip("\n").split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            if not steps:
                raise ValueError(f"{block.where()}: a console block starts with a command after '$ '")
            steps[-1][2].append(lines[i])
            i += 1
            continue
        start = i
        command = lines[i][2:]
        while incomplete(command) and i + 1 < len(lines):
            i += 1
            command += "\n" + lines[i]
        steps.append((block.line + 1 + start, command, []))
        i += 1
    return [(line, command, "\n".join(out) + "\n" if out else "") for line, command, out in steps]


def matches(shown: str, printed: str) -> bool:
    """Whether the printed text is what the page shows, by the rules above."""
    want = [l.rstrip() for l in shown.rstrip("\n").split("\n")] if shown.strip() else []
    got = [l.rstrip() for l in printed.rstrip("\n").split("\n")] if printed.strip() else []

    def line_matches(w: str, g: str) -> bool:
        if w.endswith(" (re)"):
            return re.fullmatch(w[:-5], g) is not None
        if w.endswith(" (glob)"):
            return re.fullmatch(".*".join(map(re.escape, w[:-7].split("*"))), g) is not None
        return w == g

    # ok[i][j]: want[i:] matches got[j:]
    ok = [[False] * (len(got) + 1) for _ in range(len(want) + 1)]
    ok[len(want)][len(got)] = True
    for i in range(len(want) - 1, -1, -1):
        for j in range(len(got), -1, -1):
            if want[i] == "...":
                ok[i][j] = ok[i + 1][j] or (j < len(got) and ok[i][j + 1])
            else:
                ok[i][j] = j < len(got) and line_matches(want[i], got[j]) and ok[i + 1][j + 1]
    return ok[0][0]


class Page:
    def __init__(self, page: Path, repo: Path, build: Path, work: Path, env: dict):
        self.page, self.repo, self.build, self.work, self.env = page, repo, build, work, env
        self.failures: list[str] = []

    def prepare(self) -> None:
        if self.work.exists():
            shutil.rmtree(self.work)
        self.work.mkdir(parents=True)
        for entry in self.repo.iterdir():
            if entry.name not in (".git", "build") and not entry.name.startswith("build"):
                (self.work / entry.name).symlink_to(entry)
        (self.work / "build").symlink_to(self.build)

    def run(self, argv: list[str], stdin: str | None = None, merged: bool = False) -> tuple[int, str]:
        """Status and output of a command: standard error, then standard
        output; or, merged, the two as one stream in the order written."""
        # A session of its own, so that a block that hangs is ended with
        # everything it started (a server left running, say).
        process = subprocess.Popen(argv, cwd=self.work, env=self.env, start_new_session=True,
                                   stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT if merged else subprocess.PIPE)
        try:
            out, err = process.communicate(stdin.encode() if stdin is not None else None, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            return -1, f"(no end after {TIMEOUT} s)\n"
        printed = (err or b"") + out
        return process.returncode, printed.decode("utf-8", errors="replace")

    def compare(self, where: str, what: str, shown: str, printed: str) -> None:
        if matches(shown, printed):
            return
        diff = difflib.unified_diff(shown.splitlines(), printed.splitlines(),
                                    "shown", "printed", lineterm="", n=2)
        self.failures.append(f"{where}: {what}\n" + "\n".join(diff))

    def console(self, block: Block) -> None:
        status = 0
        for line, command, shown in console_steps(block):
            status, printed = self.run(["bash", "-c", f"(exit {status}); {command}"])
            self.compare(f"{self.page}:{line}", command.split("\n")[0], shown, printed)

    def sh(self, block: Block) -> None:
        _, printed = self.run(["bash", "-c", block.text])
        self.compare(block.where(), "sh block", block.output or "", printed)

    def session(self, kind: str, group: list[Block], argv: list[str], separate=None,
                script: str | None = None) -> None:
        """The blocks of one kind, in one session, their outputs cut apart: a
        script of the blocks with a separating line before each; or a script
        given, which the session echoes line by line as it reads it (those
        lines are taken out again, in order)."""
        echoed = script is not None
        if script is None:
            script = "".join(separate(n) + b.text for n, b in enumerate(group))
        _, printed = self.run(argv, stdin=script, merged=True)
        if echoed:
            sent, kept, i = script.splitlines(), [], 0
            for line in printed.splitlines(keepends=True):
                if i < len(sent) and line.rstrip("\n") == sent[i]:
                    i += 1
                else:
                    kept.append(line)
            printed = "".join(kept)
        parts = re.split(rf"^{SEPARATOR} (\d+)\n", printed, flags=re.M)
        before, outputs = parts[0], dict(zip(map(int, parts[1::2]), parts[2::2]))
        if before.strip():
            self.failures.append(f"{self.page}: the {kind} session printed before its first block:\n{before}")
        for n, block in enumerate(group):
            self.compare(block.where(), f"{kind} block", block.output or "",
                         outputs.get(n, f"(the {kind} session ended before this block)\n"))


class Server:
    """A page's server (<!-- server: COMMAND -->), in its own process group,
    writing to server.log in the page's working folder."""

    def __init__(self, command: str, work: Path, env: dict):
        self.command, self.work, self.env = command, work, env
        self.process: subprocess.Popen | None = None
        self.log = work / "server.log"

    def said(self) -> str:
        return self.log.read_text(encoding="utf-8", errors="replace") if self.log.exists() else ""

    def start(self) -> tuple[str | None, str]:
        """The server's address, or None and why not."""
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(["bash", "-c", self.command], cwd=self.work, env=self.env,
                                            start_new_session=True, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + SERVER_START
        while time.monotonic() < deadline:
            found = SERVER_ADDRESS.search(self.said())
            if found:
                return found.group(1), ""
            if self.process.poll() is not None:
                return None, f"ended with status {self.process.returncode} before it said its address"
            time.sleep(0.05)
        return None, f"said no address in {SERVER_START} s"

    def stop(self) -> str:
        """Ends the server with SIGTERM (SIGKILL when that fails); what went
        wrong, or ""."""
        if self.process is None or self.process.poll() is not None:
            return "" if self.process is None else f"had ended before the page's end, with status {self.process.returncode}"
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            status = self.process.wait(timeout=SERVER_STOP)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            return f"did not end within {SERVER_STOP} s of SIGTERM"
        try:   # what it left running in its group
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return "" if status == 0 else f"ended with status {status} after SIGTERM"


R_DRIVER = """\
.docs_exprs <- list()
.docs_eval <- function(n, i) {
  if (i == 1L) .docs_exprs[[n + 1L]] <<- parse(sprintf(".docs_r_%d.R", n), keep.source = FALSE)
  r <- withVisible(eval(.docs_exprs[[n + 1L]][[i]], globalenv()))
  if (r$visible) r$value else invisible(r$value)
}
"""


def r_session(self, group: list[Block]) -> None:
    """The R blocks of a page in one R session, each expression a top-level
    call of its own, so that R prints its value, its warnings and its error
    as at the prompt (--interactive: an error ends its expression, not the
    session). The session reads short lines only, `.docs_eval(block,
    expression)`, which R echoes and the runner takes out again; the blocks
    themselves are read from files. An error raised by stop() written
    directly in a block names the evaluating call, not none."""
    for n, block in enumerate(group):
        (self.work / f".docs_r_{n}.R").write_text(block.text, encoding="utf-8")
    (self.work / ".docs_r.R").write_text(R_DRIVER, encoding="utf-8")
    status, counts = self.run(["Rscript", "-e", "for (f in commandArgs(TRUE)) cat(length(parse(f)), '\\n')",
                               *[f".docs_r_{n}.R" for n in range(len(group))]])
    if status != 0:
        self.failures.append(f"{self.page}: the R blocks do not parse:\n{counts}")
        return
    lines = ['source(".docs_r.R")']
    for n, count in enumerate(int(c) for c in counts.split()):
        lines.append(f'cat("{SEPARATOR} {n}\\n")')
        lines += [f".docs_eval({n}L, {i}L)" for i in range(1, count + 1)]
    self.session("R", group, ["R", "--vanilla", "--quiet", "--no-echo", "--interactive"],
                 script="\n".join(lines) + "\n")


Page.r_session = r_session


def run_page(page: Path, args, kinds: set[str], env: dict) -> tuple[dict, list[str]]:
    rel = page.relative_to(args.repo)
    found = blocks(page)
    for b in found:
        b.page = rel
    counts = {"ran": 0, "not run": 0, "left": 0}
    runner = Page(rel, args.repo, args.build, args.build / "tests" / "docs" / str(rel).replace("/", "_")
                  .removesuffix(".md"), env)
    problems = []
    selected = [b for b in found if b.kind in kinds or b.kind == "file"]
    if selected:
        runner.prepare()
    server = None
    marker = SERVER_MARKER.search(page.read_text(encoding="utf-8"))
    if marker and any(b.kind in kinds for b in found):
        server = Server(marker.group(1), runner.work, env)
        address, why = server.start()
        if address is None:
            server.stop()
            return counts, [f"{rel}: the page's server `{marker.group(1)}` {why}:\n{server.said()}"]
        runner.env = dict(env, SERVER=address)
    try:
        run_blocks(runner, found, kinds, counts, problems, args)
    finally:
        if server is not None:
            why = server.stop()
            if why:
                problems.append(f"{rel}: the page's server `{marker.group(1)}` {why}:\n{server.said()}")
    return counts, problems + runner.failures


def run_blocks(runner: Page, found: list[Block], kinds: set[str], counts: dict, problems: list[str],
               args) -> None:
    """Runs the page's blocks, counting them and noting what is wrong."""
    for b in found:
        if b.kind == "not run":
            if not b.marker[1]:
                problems.append(f"{b.where()}: a 'not run' marker gives no reason")
            counts["not run"] += 1
        elif b.kind == "file":
            (runner.work / b.marker[1]).write_text(b.text, encoding="utf-8")
        elif b.kind in RUN_KINDS:
            if b.kind not in kinds:
                counts["left"] += 1
                continue
            counts["ran"] += 1
            if b.kind == "console":
                try:
                    runner.console(b)
                except ValueError as e:
                    problems.append(str(e))
            elif b.kind == "sh":
                runner.sh(b)
        else:
            problems.append(f"{b.where()}: a ```{b.lang} block that is not run, with no "
                            "'<!-- not run: REASON -->' before it")
    r_blocks = [b for b in found if b.kind == "r" and "r" in kinds]
    if r_blocks:
        runner.r_session(r_blocks)
    sql_blocks = [b for b in found if b.kind == "sql" and "sql" in kinds]
    if sql_blocks:
        runner.session("SQL", sql_blocks, ["psql", "-X", "-q", "-d", args.database],
                       lambda n: f"\\echo {SEPARATOR} {n}\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--build", type=Path, required=True, help="the build folder, seen as build/")
    parser.add_argument("--kinds", default="console,sh", help="which of console,sh,r,sql to run")
    parser.add_argument("--database", default="rehabcmg_docs", help="the empty database of the sql blocks")
    parser.add_argument("--summary-file", type=Path, help="also write the summary lines here")
    parser.add_argument("pages", nargs="*", type=Path, help="pages (default: README.md and docs/*.md)")
    args = parser.parse_args()
    args.repo = args.repo.resolve()
    args.build = args.build.resolve()
    kinds = set(args.kinds.split(","))
    unknown = kinds - set(RUN_KINDS)
    if unknown:
        parser.error(f"unknown kinds: {', '.join(sorted(unknown))}")
    pages = [p.resolve() for p in args.pages] or [args.repo / "README.md",
                                                   *sorted((args.repo / "docs").glob("*.md"))]
    env = dict(os.environ, LC_ALL="C.UTF-8", PYTHONDONTWRITEBYTECODE="1")
    env.pop("REHABCMG_LIBRARY", None)

    summary, failures = [], []
    total = {"ran": 0, "not run": 0, "left": 0}
    for page in pages:
        counts, problems = run_page(page, args, kinds, env)
        failures += problems
        for key in total:
            total[key] += counts[key]
        summary.append(f"{page.relative_to(args.repo)}: {counts['ran']} ran, {counts['not run']} not run "
                       f"(marked), {counts['left']} left to another run"
                       + (f", {len(problems)} failed" if problems else ""))
    summary.append(f"docs ({','.join(k for k in RUN_KINDS if k in kinds)}): {total['ran']} blocks ran, "
                   f"{total['not run']} not run (marked), {total['left']} left to another run, "
                   f"{len(failures)} failed, in {len(pages)} pages")
    for failure in failures:
        print(failure + "\n", file=sys.stderr)
    print("\n".join(summary))
    if args.summary_file:
        args.summary_file.write_text("\n".join(summary) + "\n", encoding="utf-8")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
