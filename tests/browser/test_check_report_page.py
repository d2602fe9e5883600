"""check_report_page.py fails on a report page with one fault put in: a count
changed, a small count shown, a hidden count that the counts shown give away,
a box too wide for a phone, an image from another host. Each page is the one
that REPORT_PAGE_COMMAND writes, changed in one place only."""
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from check_report_page import Check, check_page, independent_counts

REHABCMG = os.environ.get("REPORT_PAGE_REHABCMG")
WRITER = shlex.split(os.environ.get("REPORT_PAGE_COMMAND", ""))  # what writes the pages
INPUTS = os.environ.get("REPORT_PAGE_INPUTS", "").split(os.pathsep)


def card(html, card_id, value):
    """The page with the card `card_id` showing `value`."""
    pattern = f'(<div class="card" id="{card_id}"><span class="figure") data-value="[0-9]*">[^<]*<'
    changed, n = re.subn(pattern, rf'\1 data-value="{value}">{value}<', html)
    assert n == 1, card_id
    return changed


def first_cmg_cell_plus_one(html):
    table = html.index('id="cmgs-table"')
    m = re.compile(r'<td class="heat\d" data-value="(\d+)">[0-9,]+</td>').search(html, table)
    n = int(m.group(1)) + 1
    return html[:m.start()] + f'<td class="heat1" data-value="{n}">{n}</td>' + html[m.end():]


@unittest.skipUnless(REHABCMG and WRITER, "run by CTest (report_page_checker), which names the programs")
class PutInFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.counts = independent_counts(REHABCMG, INPUTS)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def failures_of(self, name, min_cell, change):
        work = os.path.join(self.folder.name, name)
        os.makedirs(work)
        page, summary = os.path.join(work, "report.html"), os.path.join(work, "summary.json")
        subprocess.run([*WRITER, *INPUTS, "-o", page, "--json", summary, "--min-cell", str(min_cell)], check=True)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        with open(page, "w", encoding="utf-8") as f:
            f.write(change(html))
        check = Check()
        check_page(check, page, summary, self.counts, min_cell, work)
        return check.failures

    def test_each_fault_put_in_is_reported(self):
        grouped, read = self.counts["grouped"], self.counts["read"]
        cases = [
            ("a count changed", 1, first_cmg_cell_plus_one, "cmgs-table 0101 column 1: page shows"),
            ("a small count shown", 11, lambda html: card(html, "not-grouped", read - grouped),
             f"card not-grouped: {read - grouped} shown, a count under min_cell 11"),
            ("a hidden count given away", 11, lambda html: card(html, "grouped", grouped),
             f"('card', 'not-grouped') is hidden but the counts shown give it away: {read - grouped}"),
            ("a box too wide", 1, lambda html: html.replace("</header>", '</header><div style="width:900px">x</div>', 1),
             "report.html at 360 px: the page is "),
            ("an image from elsewhere", 1,
             lambda html: html.replace("</header>", '</header><img src="https://images.example.com/a.png" alt="">', 1),
             "report.html at 1000 px: console errors"),
        ]
        for name, min_cell, change, said in cases:
            with self.subTest(name):
                failures = self.failures_of(name.replace(" ", "_"), min_cell, change)
                self.assertTrue(any(said in failure for failure in failures), failures)

    def test_the_page_as_written_passes(self):
        self.assertEqual(self.failures_of("as_written", 11, lambda html: html), [])


if __name__ == "__main__":
    unittest.main()
