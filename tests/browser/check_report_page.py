"""Checks report pages in a real browser against counts made without the
summary code.

    check_report_page.py --rehabcmg COMMAND --work FOLDER --input FILE... -- PAGE_COMMAND...

PAGE_COMMAND is what writes a report page: it is run as
    PAGE_COMMAND... FILE... -o REPORT.html --json SUMMARY.json --min-cell N
for min_cell 1 and 11. Each page is opened with inspect_page.mjs at 1000 and
360 pixels (browser_page.py; screenshots are left in FOLDER) and must show no
console error, page error, blocked or failed request, every chart drawn, no
horizontal overflow, and the summary JSON written beside it. Its tables of
return codes, rule sets, RICs by tier and CMGs by tier, and its totals by
tier, must hold the counts worked out here from the rows that
`COMMAND group` prints for the same files: at min_cell 1 all exactly; at
min_cell 11 every count from 1 to 10 hidden and every count shown exact.
"""
import argparse
import collections
import csv
import io
import json
import os
import subprocess
import sys

from browser_page import inspect
from worked_out_counts import sums, worked_out

WIDTHS = (1000, 360)
TIERS = ("A", "B", "C", "D")


def independent_counts(rehabcmg, inputs):
    """The counts the page must show, from the command's grouped rows."""
    done = subprocess.run([rehabcmg, "group", "-q", *inputs], capture_output=True, text=True, check=True)
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    counts = {"read": len(rows), "return_codes": collections.Counter(), "rule_sets": {},
              "tiers": collections.Counter(), "rics": {}, "cmgs": {}, "sources": {}}
    for row in rows:
        code = int(row["return_code"])
        counts["return_codes"][code] += 1
        # By input, in the order of the inputs: grouped, not grouped, read.
        source = counts["sources"].setdefault(row["source"], [0, 0, 0])
        source[0 if code == 0 else 1] += 1
        source[2] += 1
        if code == 99:
            continue
        rule_set = counts["rule_sets"].setdefault(row["grouper_version"] or "none", [0, 0])
        rule_set[0] += 1
        if code != 0:
            continue
        rule_set[1] += 1
        tier, cmg = row["tier"], row["cmg"]
        counts["tiers"][tier] += 1
        counts["rics"].setdefault("RIC " + cmg[:2], collections.Counter())[tier] += 1
        counts["cmgs"].setdefault(cmg, collections.Counter())[tier] += 1
    counts["grouped"] = counts["return_codes"][0]
    return counts


def by_tier(counter):
    return [counter[t] for t in TIERS] + [sum(counter.values())]


def expected_tables(counts):
    """Each table's rows, label first, as lists of counts in column order."""
    return {
        "return-codes-table": {str(code): [n] for code, n in counts["return_codes"].items()},
        "rule-sets-table": {version: pair for version, pair in counts["rule_sets"].items()},
        "rics-table": {ric: by_tier(c) for ric, c in counts["rics"].items()},
        "cmgs-table": {cmg: by_tier(c) for cmg, c in counts["cmgs"].items()},
        # Inputs by their place: a long name is cut in the page's label.
        "sources-table": {f"input {i}": cells for i, cells in enumerate(counts["sources"].values())},
    }


def expected_figures(counts):
    """The totals of the cards, by the card's id."""
    figures = {"read": counts["read"], "grouped": counts["grouped"], "not-grouped": counts["read"] - counts["grouped"]}
    figures.update({f"tier-{t}": counts["tiers"][t] for t in TIERS})
    return figures


def shown_tables(report, wanted):
    """The same tables as the page shows them: cells' data-value, None when hidden."""
    tables = {}
    for table in report["tables"]:
        if table["id"] not in wanted:
            continue
        rows = {}
        for place, row in enumerate(table["rows"]):
            label = row[0]["text"]
            if table["id"] == "return-codes-table":
                label = label.split(" ")[0]  # "0 grouped" -> "0"
            if table["id"] == "sources-table":
                label = f"input {place}"
            values = [cell["value"] for cell in row[1:] if cell["value"] is not None]
            rows[label] = [int(v) if v != "" else None for v in values]
        tables[table["id"]] = rows
    return tables


class Check:
    def __init__(self):
        self.failures = []
        self.passed = 0

    def that(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failures.append(what)
        return condition

    def count(self, where, shown, independent, min_cell):
        """One count of the page against the independent one."""
        if shown is None:
            self.that(min_cell > 1, f"{where}: hidden at min_cell {min_cell} (it is {independent})")
        elif min_cell > 1 and 1 <= shown < min_cell:
            self.that(False, f"{where}: {shown} shown, a count under min_cell {min_cell}")
        else:
            self.that(shown == independent, f"{where}: page shows {shown}, the rows give {independent}")
        if min_cell > 1 and 1 <= independent < min_cell:
            self.that(shown is None, f"{where}: the small count {independent} is shown")


def check_page(check, page, summary_path, counts, min_cell, work):
    name = os.path.basename(page)
    with open(summary_path, encoding="utf-8") as f:
        summary = json.load(f)
    tables_at = {}
    for width in WIDTHS:
        where = f"{name} at {width} px"
        shot = os.path.join(work, f"{os.path.splitext(name)[0]}_{width}.png")
        run = inspect(page, "--width", width, "--screenshot", shot)
        if not check.that(run.status == 0, f"{where}: inspect_page ended with {run.status}: {run.errors}"):
            continue
        r = run.report
        errors = [m for m in r["console"] if m["type"] == "error"]
        check.that(not errors, f"{where}: console errors {errors}")
        check.that(not r["page_errors"], f"{where}: page errors {r['page_errors']}")
        check.that(not r["blocked_requests"], f"{where}: requests to other hosts {r['blocked_requests']}")
        check.that(not r["failed_requests"], f"{where}: failed requests {r['failed_requests']}")
        check.that(r["title"] != "", f"{where}: no title")
        check.that(len(r["svgs"]) > 0, f"{where}: no chart")
        for svg in r["svgs"]:
            check.that(svg["drawn"], f"{where}: chart {svg['where']} ({svg['title']}) is not drawn: {svg}")
            check.that(bool(svg["title"]) and bool(svg["description"]), f"{where}: chart {svg['where']} has no title or description")
        for canvas in r["canvases"]:
            check.that(canvas["drawn"], f"{where}: canvas {canvas['where']} is blank")
        check.that(not r["overflows_horizontally"],
                   f"{where}: the page is {r['page']['width']} px wide; overflowing: {r['overflowing']}")
        embedded = [d for d in r["data"] if d["id"] == "summary-json"]
        check.that(len(embedded) == 1 and embedded[0]["json"] == summary,
                   f"{where}: the JSON in the page differs from the JSON written beside it")
        tables_at[width] = r
        print(f"{where}: {len(r['svgs'])} charts drawn, {len(r['tables'])} tables, "
              f"page {r['page']['width']}x{r['page']['height']} px, {len(r['console'])} console messages")

    if not tables_at:
        return
    report = tables_at[WIDTHS[0]]
    if len(tables_at) == len(WIDTHS):
        check.that(all(tables_at[w]["tables"] == report["tables"] for w in WIDTHS),
                   f"{name}: the tables differ between widths")
    expected = expected_tables(counts)
    shown = shown_tables(report, expected)
    for table_id, rows in expected.items():
        if not check.that(table_id in shown, f"{name}: no table {table_id}"):
            continue
        check.that(sorted(shown[table_id]) == sorted(rows),
                   f"{name} {table_id}: rows {sorted(shown[table_id])}, the grouped rows give {sorted(rows)}")
        for label, values in rows.items():
            cells = shown[table_id].get(label)
            if cells is None:
                continue
            if not check.that(len(cells) == len(values), f"{name} {table_id} {label}: cells {cells}, expected {values}"):
                continue
            for column, (cell, value) in enumerate(zip(cells, values)):
                check.count(f"{name} {table_id} {label} column {column + 1}", cell, value, min_cell)
    cards = collections.defaultdict(list)  # "div#tier-A > span:nth-of-type(1)": the card tier-A
    for figure in report["figures"]:
        cards[figure["where"].split(" > ")[0]].append(figure["value"])
    for card, value in expected_figures(counts).items():
        numbers = cards.get(f"div#{card}", [])
        if check.that(len(numbers) == 1, f"{name}: card {card} holds {len(numbers)} numbers, not one"):
            check.count(f"{name} card {card}", int(numbers[0]) if numbers[0] != "" else None, value, min_cell)
    if min_cell > 1:
        check_worked_out(check, name, expected, shown, counts, cards, min_cell)
        # Whatever else the page counts, no count under min_cell is shown.
        for table in report["tables"]:
            for row in table["rows"]:
                for cell in row:
                    if cell["value"] and cell["value"].isdigit():
                        check.that(not 1 <= int(cell["value"]) < min_cell,
                                   f"{name} {table['id']}: {cell['value']} shown in row {row[0]['text']}")


def check_worked_out(check, name, expected, shown, counts, cards, min_cell):
    """No hidden count under min_cell can be worked out from the counts shown."""
    true_values = {(table_id, label, column): value for table_id, rows in expected.items()
                   for label, values in rows.items() for column, value in enumerate(values)}
    true_values.update({("card", card): value for card, value in expected_figures(counts).items()})
    identities = sums(expected)
    for total, members in identities:
        check.that(true_values.get(total, 0) == sum(true_values.get(m, 0) for m in members),
                   f"{name}: the sum {total} = {members} does not hold on the grouped rows")
    known = {(table_id, label, column): value for table_id, rows in shown.items()
             for label, values in rows.items() for column, value in enumerate(values) if value is not None}
    known.update({("card", card): int(values[0]) for card, values in
                  ((c[len("div#"):], v) for c, v in cards.items()) if len(values) == 1 and values[0] != ""})
    for cell, value in worked_out(known, identities).items():
        check.that(not 1 <= value < min_cell,
                   f"{name}: {cell} is hidden but the counts shown give it away: {value}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rehabcmg", required=True, help="the rehabcmg command, whose group rows are counted")
    parser.add_argument("--work", required=True, help="where pages, summaries and screenshots are written")
    parser.add_argument("--input", action="append", required=True, help="a file of records (repeatable)")
    parser.add_argument("page_command", nargs="+", help="the command that writes a report page")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)

    counts = independent_counts(arguments.rehabcmg, arguments.input)
    print(f"{counts['read']} records, {counts['grouped']} grouped, "
          f"{len(counts['cmgs'])} CMGs, return codes {dict(sorted(counts['return_codes'].items()))}")
    check = Check()
    for min_cell in (1, 11):
        page = os.path.join(arguments.work, f"report_min_cell_{min_cell}.html")
        summary = os.path.join(arguments.work, f"summary_min_cell_{min_cell}.json")
        subprocess.run([*arguments.page_command, *arguments.input, "-o", page, "--json", summary,
                        "--min-cell", str(min_cell)], check=True)
        check_page(check, page, summary, counts, min_cell, arguments.work)
    for failure in check.failures:
        print(f"FAILED: {failure}")
    print(f"{check.passed} checks passed, {len(check.failures)} failed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
