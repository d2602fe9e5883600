"""Which hidden counts of a report page a reader can work out from the counts
it shows, through the sums the page holds: the cards' totals and the tables'
rows and columns. A sum whose cells are all known but one gives that one away;
what is worked out is known in turn, until nothing more follows.

Counts are named (table id, row label, column) for a table's cell and
("card", id) for a card's total, as check_report_page.py names them.
"""
TIERS = ("A", "B", "C", "D")


def sums(tables):
    """The sums among the counts, as (total, [members]), from the rows that
    the tables hold (`tables`: table id -> {row label: [counts]})."""
    found = []
    codes = tables.get("return-codes-table", {})
    found.append((("card", "read"), [("card", "grouped"), ("card", "not-grouped")]))
    found.append((("card", "read"), [("return-codes-table", code, 0) for code in codes]))
    if "0" in codes:
        found.append((("card", "grouped"), [("return-codes-table", "0", 0)]))
    found.append((("card", "not-grouped"), [("return-codes-table", code, 0) for code in codes if code != "0"]))
    found.append((("card", "grouped"), [("card", f"tier-{t}") for t in TIERS]))
    found.append((("card", "grouped"), [("rule-sets-table", version, 1) for version in tables.get("rule-sets-table", {})]))
    inputs = tables.get("sources-table", {})
    if inputs:
        for column, card in enumerate(("grouped", "not-grouped", "read")):
            found.append((("card", card), [("sources-table", label, column) for label in inputs]))
        for label in inputs:
            found.append((("sources-table", label, 2), [("sources-table", label, 0), ("sources-table", label, 1)]))
    for table_id in ("rics-table", "cmgs-table"):
        rows = tables.get(table_id, {})
        found.append((("card", "grouped"), [(table_id, label, 4) for label in rows]))
        for label in rows:
            found.append(((table_id, label, 4), [(table_id, label, t) for t in range(len(TIERS))]))
        for t, tier in enumerate(TIERS):
            found.append((("card", f"tier-{tier}"), [(table_id, label, t) for label in rows]))
    return found


def worked_out(known, identities):
    """The counts that follow from `known` (name -> count) through the sums:
    name -> count, for the names not in `known`."""
    values = dict(known)
    derived = {}
    changed = True
    while changed:
        changed = False
        for total, members in identities:
            cells = [total, *members]
            unknown = [cell for cell in cells if cell not in values]
            if len(unknown) != 1:
                continue
            [cell] = unknown
            members_sum = sum(values[m] for m in members if m in values)
            values[cell] = values[total] - members_sum if cell != total else members_sum
            derived[cell] = values[cell]
            changed = True
    return derived
