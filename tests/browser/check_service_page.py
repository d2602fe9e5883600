"""Checks the page of `rehabcmg serve` in a real browser against what
`rehabcmg group --explain --check` gives for the same assessments.

    check_service_page.py --rehabcmg COMMAND --examples FOLDER --work FOLDER
                          [--parts page,token,refusals] [--page-script FILE]

Starts `COMMAND serve --port 0` on loopback and drives its page with
drive_service_page.mjs (the node, script, modules and chromium from the
environment CTest sets, as for inspect_page.mjs): the example shown at start,
its form laid out from `COMMAND items`, a diagnosis code changed so that the
tier changes (a code found by grouping the example with each code of the
examples through the command), the form filled with another row of
examples/assessments.csv, records of examples/assessments.txt pasted (one
grouped, one not), the XML example pasted, the example typed again while the
answer for another row is held back (the later grouping must stay shown),
examples/assessments.csv uploaded, and the page at 360 pixels. Every result shown must be the command's row,
field by field; the uploaded table and its download must be the command's
rows for the same file read from standard input. No console error, page
error, failed request or request to another host is allowed. A server
started with an access token must ask for it and then answer as without one;
one whose limits refuse the example's grouping and the upload must have each
refusal shown in its own words.
Screenshots of the page with its example are left in FOLDER: the whole page
(service_1000.png, service_360.png) and its top (service.png).
"""
import argparse
import csv
import io
import json
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
# The fields of a row that the page shows, beside the one before.
FIELDS = ("result", "tier", "cmg", "motor_score", "cognitive_score", "age", "grouper_version", "return_code",
          "message", "tier_rule", "tier_row", "tier_codes", "cmg_table", "cmg_row", "library_version")
SERVING = re.compile(r"serving on (http://127\.0\.0\.1:\d+/)")


def shown(value):
    """A value of a JSON row as the page writes it in a cell."""
    return "" if value is None else str(value)


def group_rows(rehabcmg, arguments, stdin=None):
    done = subprocess.run([rehabcmg, "group", "-q", "--format", "jsonl", "--explain", "--check", *arguments],
                          input=stdin, capture_output=True, text=True, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


class Server:
    """`rehabcmg serve --quiet --port 0`, its address read from its first words."""

    def __init__(self, rehabcmg, *options):
        self.process = subprocess.Popen([rehabcmg, "serve", "--quiet", "--port", "0", *options], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()

        def drain():
            for line in self.process.stderr:
                lines.put(line)
            lines.put(None)
        threading.Thread(target=drain, daemon=True).start()
        self.url = None
        while self.url is None:
            try:
                line = lines.get(timeout=20)
            except queue.Empty:
                break
            if line is None:
                break
            found = SERVING.search(line)
            if found:
                self.url = found.group(1)
        if self.url is None:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("rehabcmg serve did not say where it serves within 20 s")

    def stop(self):
        """SIGTERM; the status it ends with."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


PAGE_SCRIPT = []  # --page-script FILE, handed to the driver


def drive(url, steps, work, name):
    steps_file = os.path.join(work, f"{name}_steps.json")
    with open(steps_file, "w", encoding="utf-8") as f:
        json.dump(steps, f)
    command = [os.environ.get("INSPECT_PAGE_NODE", "node"), os.path.join(HERE, "drive_service_page.mjs"),
               "--timeout", "120"]
    if "INSPECT_PAGE_MODULES" in os.environ:
        command += ["--modules", os.environ["INSPECT_PAGE_MODULES"]]
    if "INSPECT_PAGE_CHROMIUM" in os.environ:
        command += ["--chromium", os.environ["INSPECT_PAGE_CHROMIUM"]]
    done = subprocess.run([*command, *PAGE_SCRIPT, url, steps_file], capture_output=True, text=True, timeout=180, check=False)
    report = json.loads(done.stdout) if done.stdout.strip() else None
    return done.returncode, report, done.stderr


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

    def row(self, where, seen, expected):
        """Every field the page shows equals the command's row."""
        self.that(seen["result_state"] == "ready", f"{where}: the result is {seen['result_state']}, not ready")
        self.that(seen["error"] is None, f"{where}: error shown: {seen['error']!r}")
        for field in FIELDS:
            shown_now = seen["fields"].get(field, {}).get("now")
            self.that(shown_now == shown(expected.get(field)),
                      f"{where}: {field} shown {shown_now!r}, the command gives {shown(expected.get(field))!r}")
        # The warnings of the checks, each in the library's words, in order.
        texts = [w["text"] for w in expected.get("warnings", [])]
        self.that(len(seen["warnings"]) == len(texts) and all(t in w for t, w in zip(texts, seen["warnings"])),
                  f"{where}: warnings shown {seen['warnings']}, the command's {texts}")
        headline = expected["result"] if expected["return_code"] == 0 else None
        if headline is not None:
            self.that(seen["headline"] == headline, f"{where}: the headline is {seen['headline']!r}, not {headline!r}")

    def marked(self, where, seen, before, now):
        """The fields marked as changed are those that differ between the rows."""
        for field in FIELDS:
            row = seen["fields"].get(field, {})
            differs = shown(before.get(field)) != shown(now.get(field))
            self.that(row.get("before") == shown(before.get(field)),
                      f"{where}: {field} before is {row.get('before')!r}, not {shown(before.get(field))!r}")
            self.that(row.get("changed") == ("true" if differs else "false") and row.get("marker_shown") == differs,
                      f"{where}: {field} changed={row.get('changed')} marker shown={row.get('marker_shown')}, "
                      f"but it {'differs' if differs else 'is the same'}")

    def clean(self, where, report, refusals=()):
        """No error but the HTTP refusals (statuses) the run is about."""
        errors = [m for m in report["console"] if m["type"] == "error" and
                  not any(f"status of {code}" in m["text"] for code in refusals)]
        failures = [f for f in report["failed_requests"] if f["failure"] not in [f"HTTP {code}" for code in refusals]]
        self.that(not errors, f"{where}: console errors {errors}")
        self.that(not report["page_errors"], f"{where}: page errors {report['page_errors']}")
        self.that(not report["blocked_requests"], f"{where}: requests to other hosts {report['blocked_requests']}")
        self.that(not failures, f"{where}: failed requests {failures}")


def expectations(rehabcmg, examples):
    """What the command gives for the examples, and the steps that use them."""
    table_path = os.path.join(examples, "assessments.csv")
    records_path = os.path.join(examples, "assessments.txt")
    xml_path = os.path.join(examples, "assessment.xml")
    with open(table_path, encoding="utf-8", newline="") as f:
        table = list(csv.DictReader(f))
    with open(records_path, encoding="utf-8", newline="") as f:
        records = f.read().splitlines()
    items = list(csv.DictReader(io.StringIO(subprocess.run([rehabcmg, "items"], capture_output=True, text=True,
                                                           check=True).stdout)))
    names = [item["name"] for item in items]
    expected = {
        "items": items,
        "table_rows": group_rows(rehabcmg, [table_path]),
        "record_rows": group_rows(rehabcmg, [records_path]),
        "xml_row": group_rows(rehabcmg, [xml_path])[0],
        "batch_csv": subprocess.run([rehabcmg, "group", "-q", "--table", "-"], stdin=open(table_path, "rb"),
                                    capture_output=True, check=True).stdout.decode("utf-8"),
        "record_one": records[0],
        "xml": open(xml_path, encoding="utf-8").read(),
        "example_items": {name: table[0].get(name, "") for name in names},
    }
    example = expected["record_rows"][0]

    # A diagnosis code that changes the example's tier, found by grouping the
    # example with each code of the examples in the first diagnosis field.
    diagnosis = [item["name"] for item in items if item["kind"] == "diagnosis code"]
    field = next(name for name in diagnosis if expected["example_items"][name] != "")
    codes = sorted({row[name] for row in table for name in diagnosis if row.get(name)} |
                   {code for row in expected["record_rows"] for code in shown(row.get("tier_codes")).split() if code})
    codes = [code for code in codes if code != expected["example_items"][field]] + [""]
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(names)
    for code in codes:
        writer.writerow([code if name == field else expected["example_items"][name] for name in names])
    variants = group_rows(rehabcmg, ["--table", "-"], stdin=out.getvalue())
    tier_change = next(((code, row) for code, row in zip(codes, variants)
                        if row["return_code"] == 0 and row["tier"] != example["tier"]), None)
    if tier_change is None:
        raise RuntimeError("no code of the examples changes the example's tier")
    expected["tier_change"] = {"field": field, "code": tier_change[0], "row": tier_change[1]}

    # Another row of the table and a record, each grouped otherwise than the
    # result shown before it, so that a result left standing is caught.
    expected["table_index"] = next(i for i, row in enumerate(expected["table_rows"]) if i > 0 and
                                   row["return_code"] == 0 and row["result"] != tier_change[1]["result"])
    form_row = expected["table_rows"][expected["table_index"]]
    expected["form_items"] = {name: table[expected["table_index"]].get(name, "") for name in names}
    expected["record_index"] = next(i for i, row in enumerate(expected["record_rows"])
                                    if i > 0 and row["return_code"] == 0 and row["result"] != form_row["result"])
    expected["refused_index"] = next(i for i, row in enumerate(expected["record_rows"]) if row["return_code"] != 0)
    expected["records"] = records
    return expected


def check_page(check, server_url, expected, examples, work):
    tier_change = expected["tier_change"]
    changed_items = dict(expected["example_items"], **{tier_change["field"]: tier_change["code"]})
    refused = expected["records"][expected["refused_index"]]
    steps = [
        {"do": "open", "width": 1000, "name": "example"},
        {"do": "screenshot", "file": os.path.join(work, "service_1000.png")},
        {"do": "screenshot", "file": os.path.join(work, "service.png"), "height": 1300},
        {"do": "items", "values": changed_items, "name": "tier"},
        {"do": "items", "values": expected["form_items"], "name": "form"},
        {"do": "type", "into": "record", "text": expected["records"][expected["record_index"]], "name": "record"},
        {"do": "type", "into": "record", "text": refused, "name": "refused"},
        {"do": "type", "into": "xml", "text": expected["xml"], "name": "xml"},
        # The answer to the first of two groupings held back until after the
        # second's: the page must keep showing the second.
        {"do": "delay", "path": "/v1/explain", "ms": 2500, "count": 1},
        {"do": "items", "values": changed_items, "settle": False},
        {"do": "pause", "ms": 800},
        {"do": "items", "values": expected["example_items"], "name": "second"},
        {"do": "pause", "ms": 3000, "name": "first_answered"},
        {"do": "upload", "file": os.path.join(examples, "assessments.csv"), "name": "upload"},
        {"do": "open", "width": 360, "name": "narrow"},
        {"do": "screenshot", "file": os.path.join(work, "service_360.png")},
    ]
    status, report, errors = drive(server_url, steps, work, "service")
    if not check.that(status == 0 and report is not None, f"the page was not driven to its end ({status}): {errors}"):
        if report is None:
            return
    check.clean("the page", report)
    seen = {s["step"]["name"]: s["seen"] for s in report["steps"] if "name" in s["step"]}
    example = expected["record_rows"][0]
    print(f"{len(report['steps'])} of {len(steps)} steps done in {sum(s['milliseconds'] for s in report['steps'])} ms")

    if "example" in seen:
        start = seen["example"]
        check.row("the example", start, example)
        kinds = []
        for item in expected["items"]:
            if item["kind"] not in kinds:
                kinds.append(item["kind"])
        check.that([f["kind"] for f in start["form"]] == kinds,
                   f"the form's groups are {[f['kind'] for f in start['form']]}, the kinds of the items {kinds}")
        laid_out = [(i["name"], i["label"]) for f in start["form"] for i in f["items"]]
        by_kind = [(i["name"], i["label"]) for kind in kinds for i in expected["items"] if i["kind"] == kind]
        check.that(laid_out == by_kind, f"the form's items and labels {laid_out} are not the library's {by_kind}")
        values = {i["name"]: i["value"] for f in start["form"] for i in f["items"]}
        check.that(values == expected["example_items"], f"the form holds {values}, not the example's items")
        check.that(start["record"] == expected["record_one"], "the record box does not hold the example record")
        check.that(start["xml"] == expected["xml"], "the XML box does not hold the example document")
        check.that("result-live" in start["live_regions"], f"the result is in no live region: {start['live_regions']}")
        check.that(not start["unlabelled"], f"boxes without a label: {start['unlabelled']}")
        check.that(not start["overflows_horizontally"], f"the page is wider than 1000 px: {start['page']}")
        print(f"example: {start['headline']}, {len(laid_out)} items in {len(kinds)} groups")
    if "tier" in seen:
        where = f"{tier_change['field']} = {tier_change['code']!r}"
        tier = seen["tier"]["fields"]["tier"]
        check.row(where, seen["tier"], tier_change["row"])
        check.marked(where, seen["tier"], example, tier_change["row"])
        check.that(tier["marker_text"] == "changed", f"{where}: the tier's marker says {tier['marker_text']!r}")
        print(f"{where}: tier {tier['before']} -> {tier['now']}, marked {tier['changed']}")
    if "form" in seen:
        where = f"the form filled with row {expected['table_index'] + 1} of assessments.csv"
        row = expected["table_rows"][expected["table_index"]]
        check.row(where, seen["form"], row)
        check.marked(where, seen["form"], tier_change["row"], row)
        print(f"{where}: {seen['form']['headline']}")
    if "record" in seen:
        where = f"line {expected['record_index'] + 1} of assessments.txt pasted"
        check.row(where, seen["record"], expected["record_rows"][expected["record_index"]])
        check.that(seen["record"]["source"] == "Grouped from the pasted record.",
                   f"{where}: the source says {seen['record']['source']!r}")
        print(f"{where}: {seen['record']['headline']}")
    if "refused" in seen:
        refused_row = expected["record_rows"][expected["refused_index"]]
        where = f"line {expected['refused_index'] + 1} of assessments.txt pasted (return code {refused_row['return_code']})"
        check.row(where, seen["refused"], refused_row)
        check.that(refused_row["message"] != "" and seen["refused"]["headline_message"] == refused_row["message"],
                   f"{where}: the message under the headline is {seen['refused']['headline_message']!r}, "
                   f"the command's {refused_row['message']!r}")
        print(f"{where}: {seen['refused']['headline']}: {seen['refused']['headline_message']}")
    if "xml" in seen:
        check.row("the XML example pasted", seen["xml"], expected["xml_row"])
    for name in ("second", "first_answered"):
        if name in seen:
            check.row(f"the example typed while {tier_change['field']} = {tier_change['code']!r} was grouped ({name})",
                      seen[name], example)
    if "upload" in seen:
        batch = seen["upload"]["batch"]
        rows = list(csv.reader(io.StringIO(expected["batch_csv"])))
        check.that(batch["state"] == "ready" and batch["shown"], f"the upload's table: {batch['state']}, shown {batch['shown']}")
        check.that(batch["headers"] == rows[0], f"the upload's columns {batch['headers']}, the command's {rows[0]}")
        check.that(batch["rows"] == rows[1:], f"the upload's rows {batch['rows']}, the command's {rows[1:]}")
        check.that(batch["csv"].get("content") == expected["batch_csv"],
                   "the grouped CSV offered for download is not what the command writes")
        report_page = batch["report"].get("content") or ""
        check.that(report_page.lstrip().lower().startswith("<!doctype html") and "</html>" in report_page,
                   f"the report offered is no HTML page ({len(report_page)} characters)")
        check.that(batch["csv"].get("saved_as", "").endswith(".csv") and batch["report"].get("saved_as", "").endswith(".html"),
                   f"the downloads are named {batch['csv'].get('saved_as')!r} and {batch['report'].get('saved_as')!r}")
        print(f"upload: {len(batch['rows'])} rows shown, {batch['caption']}; report {len(report_page)} characters")
    if "narrow" in seen:
        check.row("the example at 360 px", seen["narrow"], example)
        check.that(not seen["narrow"]["overflows_horizontally"], f"the page is wider than 360 px: {seen['narrow']['page']}")


def check_token(check, rehabcmg, expected, work):
    """A server started with a token: the page asks for it, then groups."""
    token = "service-page-check-token"
    token_file = os.path.join(work, "token")
    with open(token_file, "w", encoding="utf-8") as f:
        f.write(token + "\n")
    server = Server(rehabcmg, "--token-file", token_file)
    try:
        try:
            urllib.request.urlopen(server.url + "v1/items", timeout=10)
            refusal = None
        except urllib.error.HTTPError as error:
            refusal = (error.code, json.loads(error.read()).get("error"))
        check.that(refusal is not None and refusal[0] == 401, f"the server with a token answers {refusal} without it")
        steps = [{"do": "open", "width": 1000}, {"do": "type", "into": "token", "text": token}]
        status, report, errors = drive(server.url, steps, work, "token")
        check.that(status == 0 and report is not None, f"token: the page was not driven to its end ({status}): {errors}")
        if report is None or not report["steps"]:
            return
        check.clean("token", report, refusals=(401,))
        asked = report["steps"][0]["seen"]
        check.that(asked["token_asked"], "the page does not ask for the token")
        check.that(refusal is not None and asked["token_reason"] == refusal[1],
                   f"the page says {asked['token_reason']!r}, the server {refusal[1] if refusal else None!r}")
        if len(report["steps"]) > 1:
            answered = report["steps"][1]["seen"]
            check.that(not answered["token_asked"], "the token box is still shown once the token is given")
            check.row("with the token", answered, expected["record_rows"][0])
            print(f"token: asked with {asked['token_reason']!r}; then {answered['headline']}")
    finally:
        check.that(server.stop() == 0, "the server with a token did not end with status 0 on SIGTERM")


def refusal(url, body, content_type=None):
    """The status and error text of a request the server refuses."""
    request = urllib.request.Request(url, data=body, method="POST")
    if content_type:
        request.add_header("Content-Type", content_type)
    try:
        urllib.request.urlopen(request, timeout=10)
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read()).get("error")
    return None


def check_refusals(check, rehabcmg, examples, work):
    """A server whose limits refuse the example's grouping and the upload:
    the page shows each refusal in the server's words and no result."""
    server = Server(rehabcmg, "--max-body", "400", "--max-upload", "300")
    try:
        table = os.path.join(examples, "assessments.csv")
        with open(table, "rb") as f:
            upload = refusal(server.url + "v1/group/batch?input=table&format=csv", f.read())
        with open(os.path.join(examples, "assessments.txt"), encoding="utf-8") as f:
            record = f.readline().rstrip("\n")
        body = json.dumps({"records": [record]}).encode()
        grouping = refusal(server.url + "v1/explain", body, "application/json")
        if not check.that(upload is not None and grouping is not None,
                          f"the limits refuse nothing: upload {upload}, grouping {grouping}"):
            return
        steps = [{"do": "open", "width": 1000}, {"do": "upload", "file": table}]
        status, report, errors = drive(server.url, steps, work, "refusals")
        if not check.that(status == 0 and report is not None, f"refusals: the page was not driven to its end ({status}): {errors}"):
            return
        check.clean("refusals", report, refusals=(grouping[0], upload[0]))
        started, uploaded = report["steps"][0]["seen"], report["steps"][1]["seen"]
        check.that(started["result_state"] == "error" and started["error"] == grouping[1],
                   f"refusals: at start the page shows {started['result_state']} {started['error']!r}, "
                   f"the server says {grouping[1]!r}")
        check.that(uploaded["batch"]["state"] == "error" and uploaded["error"] == upload[1],
                   f"refusals: after the upload the page shows {uploaded['batch']['state']} {uploaded['error']!r}, "
                   f"the server says {upload[1]!r}")
        check.that(not uploaded["batch"]["shown"] and not uploaded["batch"]["csv"]["shown"],
                   "refusals: a table or download is offered for a refused upload")
        print(f"refusals: {started['error']!r}; {uploaded['error']!r}")
    finally:
        check.that(server.stop() == 0, "the server with small limits did not end with status 0 on SIGTERM")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rehabcmg", required=True, help="the rehabcmg command")
    parser.add_argument("--examples", required=True, help="the repository's examples folder")
    parser.add_argument("--work", required=True, help="where steps and screenshots are written")
    parser.add_argument("--parts", default="page,token,refusals",
                        help="which runs: page (the example and the steps after it), token, refusals")
    parser.add_argument("--page-script", help="give the page this script instead of the server's page.js")
    arguments = parser.parse_args()
    os.makedirs(arguments.work, exist_ok=True)
    parts = set(arguments.parts.split(","))
    if arguments.page_script:
        PAGE_SCRIPT.extend(["--page-script", arguments.page_script])

    expected = expectations(arguments.rehabcmg, arguments.examples)
    check = Check()
    if "page" in parts:
        server = Server(arguments.rehabcmg)
        try:
            check_page(check, server.url, expected, arguments.examples, arguments.work)
        finally:
            check.that(server.stop() == 0, "the server did not end with status 0 on SIGTERM")
    if "token" in parts:
        check_token(check, arguments.rehabcmg, expected, arguments.work)
    if "refusals" in parts:
        check_refusals(check, arguments.rehabcmg, arguments.examples, arguments.work)
    for failure in check.failures:
        print(f"FAILED: {failure}")
    print(f"{check.passed} checks passed, {len(check.failures)} failed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
