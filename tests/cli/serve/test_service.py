"""`rehabcmg serve` over HTTP on loopback: its answers against the command's
own rows on the same inputs, the bodies it refuses, its limits, the access
token, the headers it sends, its log, its metrics and how it stops.

Run by CTest with REHABCMG (the command), REHABCMG_EXAMPLES (examples/) and
REHABCMG_RECORD_WRITER (bench/write_records.cc built) in the environment."""

import collections
import csv
import hashlib
import io
import json
import os
import re
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from service_client import (JSON, WAIT, ConnectionClosed, RECORD_WRITER, Server, chunk, command, example,
                            request_bytes, started)

# The fields of a row that name where it came from: a file and its line for
# the command, the request's array and the place in it for the service.
PLACE = ("source", "line")


def jsonl_rows(data):
    return [json.loads(line) for line in data.decode("utf-8").splitlines()]


def without_place(row):
    return {name: value for name, value in row.items() if name not in PLACE + ("item_warnings",)}


def example_bytes(name):
    with open(example(name), "rb") as f:
        return f.read()


def example_records():
    return example_bytes("assessments.txt").decode("ascii").splitlines()


def table_objects(name):
    """A CSV example's rows as item objects, every cell a string as the table has it."""
    with open(example(name), newline="") as f:
        return list(csv.DictReader(f))


def codes_of_csv_rows(data):
    """How many rows of grouped CSV (header first) have each return code."""
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"))))
    column = rows[0].index("return_code")
    return collections.Counter(row[column] for row in rows[1:])


class SharedServer(unittest.TestCase):
    """One server for the tests of a class that leave it as they found it."""

    server_args = ("--threads", "2", "-j", "1")

    @classmethod
    def setUpClass(cls):
        cls.server = Server(*cls.server_args)
        cls.addClassCleanup(cls.server.kill)

    def post(self, path, body, headers=JSON):
        if not isinstance(body, bytes):
            body = json.dumps(body).encode("utf-8")
        return self.server.request("POST", path, body, headers)

    def results(self, path, body):
        answer = self.post(path, body)
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.header("content-type"), "application/json")
        results = answer.json()
        self.assertEqual(list(results), ["results"])
        return results["results"]

    def assertRowsAsCommand(self, rows, command_rows, source):
        """The service's rows are the command's, field by field, but for where each came from."""
        self.assertEqual(len(rows), len(command_rows))
        for place, (row, expected) in enumerate(zip(rows, command_rows), start=1):
            self.assertEqual(without_place(row), without_place(expected), "row %d" % place)
            self.assertEqual((row["source"], row["line"]), (source, place))
            # The same fields in the same order.
            self.assertEqual([name for name in row if name != "item_warnings"], list(expected))

    def assertServerAnswers(self):
        self.assertEqual(self.server.request("GET", "/healthz").status, 200)


# The three routes that take assessments, with the command's options that
# give the same rows.
ACTIONS = (("/v1/group", ()), ("/v1/explain", ("--explain",)), ("/v1/check", ("--check",)))


class AssessmentsAsTheCommandGroupsThem(SharedServer):

    def test_records(self):
        records = example_records()
        for path, options in ACTIONS:
            with self.subTest(path):
                expected = jsonl_rows(command("group", "-q", "--format", "jsonl", *options,
                                              example("assessments.txt")))
                self.assertRowsAsCommand(self.results(path, {"records": records}), expected, "records")

    def test_odd_records_get_the_library_s_row(self):
        # A short record, an empty one, one with a letter beyond ASCII and one
        # with a NUL: each its row, as the command writes it for the same line.
        first = example_records()[0]
        odd = [first[:300], "", first[:40] + "\u00e9" + first[41:], "IRF-PAI", first]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "odd.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(odd) + "\n")
            for route, options in ACTIONS:
                with self.subTest(route):
                    expected = jsonl_rows(command("group", "-q", "--format", "jsonl", *options, path))
                    self.assertRowsAsCommand(self.results(route, {"records": odd}), expected, "records")
        self.assertNotEqual(expected[0]["message"], "", "a short record is refused by the library")

    def test_a_record_copied_with_its_line_end_is_the_line(self):
        # A record pasted with the end of its line is the line, as in a file:
        # LF, CRLF and CR end it; a line end inside it is part of the record.
        first = example_records()[0]
        expected = self.results("/v1/group", {"records": [first]})[0]
        for ending in ("\n", "\r\n", "\r"):
            with self.subTest(ending=repr(ending)):
                got = self.results("/v1/group", {"records": [first + ending]})[0]
                self.assertEqual(got, expected)
        inside = self.results("/v1/group", {"records": [first[:100] + "\n" + first[101:]]})[0]
        self.assertNotIn("short record", inside["message"])
        twice = self.results("/v1/group", {"records": [first + "\n\n"]})[0]
        self.assertIn("line of 1616 characters", twice["message"])

    def test_xml_documents(self):
        documents = [example_bytes("assessment.xml").decode("utf-8"),
                     example_bytes("assessment_pair.xml").decode("utf-8"), "<not-xml", ""]
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "broken.xml")
            empty = os.path.join(folder, "empty.xml")
            with open(broken, "w") as f:
                f.write("<not-xml")
            open(empty, "w").close()
            for path, options in ACTIONS:
                with self.subTest(path):
                    expected = jsonl_rows(command("group", "-q", "--xml", "--format", "jsonl", *options,
                                                  example("assessment.xml"), example("assessment_pair.xml"),
                                                  broken, empty))
                    self.assertRowsAsCommand(self.results(path, {"xml": documents}), expected, "xml")

    def test_item_objects_are_table_rows(self):
        for table in ("assessments.csv", "mistyped_codes.csv"):
            objects = table_objects(table)
            for path, options in ACTIONS:
                with self.subTest(table=table, path=path):
                    expected = jsonl_rows(command("group", "-q", "--table", "--format", "jsonl", *options,
                                                  example(table)))
                    rows = self.results(path, {"assessments": objects})
                    self.assertRowsAsCommand(rows, expected, "assessments")
                    # stay_id names no item and comes near none: nothing to say of it.
                    self.assertEqual([row["item_warnings"] for row in rows], [[]] * len(rows))

    def test_normalize_codes(self):
        expected = jsonl_rows(command("group", "-q", "--table", "--normalize-codes", "--format", "jsonl",
                                      example("mistyped_codes.csv")))
        self.assertTrue(any(row["warnings"] for row in expected))
        for path in ("/v1/group", "/v1/check"):
            with self.subTest(path):
                rows = self.results(path, {"assessments": table_objects("mistyped_codes.csv"),
                                           "normalize_codes": True})
                self.assertRowsAsCommand(rows, expected, "assessments")
        # false is as if it were not given.
        expected = jsonl_rows(command("group", "-q", "--format", "jsonl", example("assessments.txt")))
        self.assertRowsAsCommand(self.results("/v1/group", {"records": example_records(), "normalize_codes": False}),
                                 expected, "records")

    def test_an_empty_cell_may_be_left_out_or_null(self):
        objects = table_objects("assessments.csv")
        given = self.results("/v1/group", {"assessments": objects})
        left_out = [{name: value for name, value in row.items() if value != ""} for row in objects]
        null = [{name: (None if value == "" else value) for name, value in row.items()} for row in objects]
        for form, body in (("left out", left_out), ("null", null)):
            with self.subTest(form):
                self.assertEqual(self.results("/v1/group", {"assessments": body}), given)

    def test_the_example_groups_alike_in_its_three_forms(self):
        example_answer = self.server.request("GET", "/v1/example").json()
        self.assertEqual(example_answer["record"], example_records()[0])
        expected = jsonl_rows(command("group", "-q", "--format", "jsonl", example("assessments.txt")))[0]
        for form, body in (("records", {"records": [example_answer["record"]]}),
                           ("xml", {"xml": [example_answer["xml"]]}),
                           ("assessments", {"assessments": [example_answer["items"]]})):
            with self.subTest(form):
                rows = self.results("/v1/group", body)
                self.assertEqual(len(rows), 1)
                self.assertEqual(without_place(rows[0]), without_place(expected))

    def test_empty_arrays(self):
        for path, _ in ACTIONS:
            for form in ("records", "xml", "assessments"):
                with self.subTest(path=path, form=form):
                    self.assertEqual(self.results(path, {form: []}), [])


class LargestXmlDocuments(SharedServer):
    """A document at the library's limit is read; one byte over it is not, as the command says."""

    server_args = ("--max-body", str(16 << 20))

    def test_documents_at_and_over_the_limit(self):
        document = example_bytes("assessment.xml").decode()
        limit = 4 << 20
        self.assertIn("<ASSESSMENT>", document)
        with tempfile.TemporaryDirectory() as folder:
            paths, documents = [], []
            for size in (limit, limit + 1, limit + 1000):
                padding = "<!--" + "x" * (size - len(document.encode()) - len("<!---->")) + "-->"
                text = document.replace("<ASSESSMENT>", "<ASSESSMENT>" + padding, 1)
                self.assertEqual(len(text.encode()), size)
                paths.append(os.path.join(folder, "%d.xml" % size))
                with open(paths[-1], "w") as f:
                    f.write(text)
                documents.append(text)
            expected = jsonl_rows(command("group", "-q", "--xml", "--format", "jsonl", *paths))
            self.assertEqual([row["return_code"] for row in expected], [0, 99, 99])
            self.assertRowsAsCommand(self.results("/v1/group", {"xml": documents}), expected, "xml")


class ItemObjectNames(SharedServer):
    """Each item object gets its row: the names the library cannot use say so."""

    def one_row(self, raw_object):
        """The row of one item object written as raw JSON text (so that a key may repeat)."""
        rows = self.results("/v1/group", b'{"assessments":[' + raw_object + b']}')
        self.assertEqual(len(rows), 1)
        return rows[0]

    @staticmethod
    def raw(row, extra=b""):
        text = json.dumps(row).encode("utf-8")
        return text[:-1] + extra + b"}" if extra else text

    def test_names(self):
        # The first example without R24B, which the cases give.
        row = {name: value for name, value in table_objects("assessments.csv")[0].items() if name != "R24B"}
        grouped = self.one_row(self.raw(row))
        self.assertEqual(grouped["return_code"], 0)
        lower = {("r6" if name == "R6" else name): value for name, value in row.items()}
        cases = (
            # (what, raw object, return code or None when any, words in the message, words in item_warnings)
            ("an item given twice", self.raw(row, b', "R6": "19500303"'), 99, ("R6", "twice"), ("R6",)),
            ("an item given twice with the same value", self.raw(row, b', "R6": "19500302"'), 99, ("R6", "twice"),
             ("R6",)),
            ("a name that differs by case", self.raw(lower), None, (), ('"r6"', "R6")),
            ("a name with a blank", self.raw(row, b', "R24B ": "A41.9^^^"'), None, (), ('"R24B "', "R24B")),
            ("no name of an item", b'{"stay": "1", "birth": "19500302"}', 99, ("no column names an IRF-PAI item",),
             ()),
            ("an empty object", b"{}", 99, ("no column names an IRF-PAI item",), ()),
            ("an object as a value", self.raw(row, b', "R24B": {"code": "A41.9"}'), 99, ("R24B", "object"), ()),
            ("an array as a value", self.raw(row, b', "R24B": ["A41.9", [[["x"]]]]'), 99, ("R24B", "array"), ()),
        )
        for what, raw_object, code, message_words, warning_words in cases:
            with self.subTest(what):
                result = self.one_row(raw_object)
                if code is not None:
                    self.assertEqual(result["return_code"], code, result)
                for word in message_words:
                    self.assertIn(word, result["message"])
                warnings = " ".join(result["item_warnings"])
                for word in warning_words:
                    self.assertIn(word, warnings)
                if not warning_words:
                    self.assertEqual(result["item_warnings"], [])

    def test_a_name_of_no_item_is_ignored(self):
        row = table_objects("assessments.csv")[0]
        grouped = self.one_row(self.raw(row))
        with_extra = self.one_row(self.raw(row, b', "ward": "4 east", "notes": null'))
        self.assertEqual(with_extra, grouped)

    def test_values_typed_as_json_read_as_the_table_reads_them(self):
        # Each value as a number where the table has digits: the same row as text.
        row = table_objects("assessments.csv")[0]
        as_text = self.one_row(self.raw(row))
        numbers = {name: (int(value) if value.isdigit() and name not in ("TRANS_TYPE_CD",) else value)
                   for name, value in row.items()}
        self.assertNotEqual(numbers, row)
        self.assertEqual(without_place(self.one_row(self.raw(numbers))), without_place(as_text))


class RefusedBodies(SharedServer):
    """Bodies that are not a request of assessments: a 4xx with the reason, and the server goes on."""

    CASES = (
        # (what, body, status, words in the error)
        ("not JSON", b'{"records": [', 400, "not JSON"),
        ("text after the object", b'{"records": []} x', 400, "not JSON"),
        ("an empty body", b"", 400, "not JSON"),
        ("an array", b"[]", 400, "JSON array"),
        ("a number", b"42", 400, "JSON object"),
        ("a string", b'"records"', 400, "JSON object"),
        ("records not an array", b'{"records": "x"}', 400, '"records" must be an array'),
        ("records of numbers", b'{"records": [1]}', 400, "array of strings"),
        ("records of objects", b'{"records": [{}]}', 400, "array of strings"),
        ("xml of arrays", b'{"xml": [[]]}', 400, "array of strings"),
        ("assessments of strings", b'{"assessments": ["IRF-PAI"]}', 400, "array of objects"),
        ("assessments of arrays", b'{"assessments": [[]]}', 400, "array of objects"),
        ("assessments an object", b'{"assessments": {}}', 400, "must be an array"),
        ("an unknown member", b'{"records": [], "patient": "x"}', 400, 'unknown member "patient"'),
        ("two forms", b'{"records": [], "xml": []}', 400, "only one of"),
        ("a form given twice", b'{"records": [], "records": []}', 400, "only one of"),
        ("normalize_codes a string", b'{"records": [], "normalize_codes": "yes"}', 400, '"normalize_codes"'),
        ("normalize_codes a number", b'{"records": [], "normalize_codes": 1}', 400, '"normalize_codes"'),
        ("no assessments", b'{"normalize_codes": true}', 400, "names no assessments"),
        ("an empty object", b"{}", 400, "names no assessments"),
        ("invalid UTF-8 in a record", b'{"records": ["IRF-PAI \xff\xfe"]}', 400, "UTF-8"),
        ("invalid UTF-8 in a name", b'{"assessments": [{"R6\xc3": "1"}]}', 400, "UTF-8"),
        ("a lone surrogate escape", b'{"records": ["\\ud800"]}', 400, "not JSON"),
        ("a value nested 65 deep", b'{"assessments": [{"R6": ' + b"[" * 65 + b"]" * 65 + b"}]}", 400, "nests deeper"),
        ("a value nested 100000 deep", b'{"assessments": [{"R6": ' + b"[" * 100000 + b"]" * 100000 + b"}]}", 400,
         "nests deeper"),
        ("objects nested 100000 deep", b'{"assessments": [{"R6": ' + b'{"a":' * 100000 + b"}" * 100000 + b"}]}",
         400, "nests deeper"),
        ("arrays nested in the body", b"[" * 100000, 400, "JSON array"),
    )

    def test_bodies(self):
        for path, _ in ACTIONS:
            for what, body, status, words in self.CASES:
                with self.subTest(path=path, body=what):
                    answer = self.post(path, body)
                    self.assertEqual(answer.status, status, answer)
                    self.assertEqual(answer.header("content-type"), "application/json")
                    error = answer.json()
                    self.assertEqual(list(error), ["error"])
                    self.assertIn(words, error["error"])
        self.assertServerAnswers()

    def test_content_type(self):
        # Required: a page elsewhere can have a browser send a body without
        # one, and no preflight would stop it. A media type's case is no part of it.
        body = json.dumps({"records": example_records()[:1]}).encode()
        for content_type, status in (("application/json", 200), ("application/json; charset=utf-8", 200),
                                     ("Application/JSON", 200), ("application/json ; charset=utf-8", 200),
                                     (None, 415), ("", 415),
                                     ("text/plain", 415), ("application/x-www-form-urlencoded", 415),
                                     ("multipart/form-data; boundary=x", 415), ("application/jsonl", 415),
                                     ("application/json-seq", 415), ("xapplication/json", 415)):
            with self.subTest(content_type):
                answer = self.post("/v1/group", body, {} if content_type is None else {"Content-Type": content_type})
                self.assertEqual(answer.status, status, answer)
                if status == 415:
                    self.assertIn("application/json", answer.json()["error"])


# Uploads and the command's options that read and write them the same way:
# (query, example file, the command's options).
BATCHES = (
    ("", "assessments.txt", ()),
    ("input=records&format=csv", "assessments.txt", ()),
    ("format=jsonl", "assessments.txt", ("--format", "jsonl")),
    ("explain=1", "assessments.txt", ("--explain",)),
    ("format=jsonl&explain=true&check=1", "assessments.txt", ("--format", "jsonl", "--explain", "--check")),
    ("check=1", "assessments.txt", ("--check",)),
    ("explain=0&check=false", "assessments.txt", ()),
    ("input=table", "assessments.csv", ("--table",)),
    ("input=table&format=jsonl&keep=stay_id", "assessments.csv", ("--table", "--format", "jsonl", "--keep", "stay_id")),
    ("input=table&keep=stay_id,R6&check=1", "assessments.csv", ("--table", "--keep", "stay_id,R6", "--check")),
    ("input=table&normalize_codes=1&format=jsonl", "mistyped_codes.csv",
     ("--table", "--normalize-codes", "--format", "jsonl")),
    ("input=table&explain=1&format=csv", "mistyped_codes.csv", ("--table", "--explain")),
    ("input=xml", "assessment.xml", ("--xml",)),
    ("input=xml&format=jsonl&explain=1&check=1", "assessment_pair.xml", ("--xml", "--format", "jsonl", "--explain",
                                                                         "--check")),
)


class BatchUploads(SharedServer):

    def upload(self, path, data, chunk_size=None, headers=None):
        with self.server.connect() as connection:
            if chunk_size is None:
                connection.send_request("POST", path, data, headers)
            else:
                connection.send(request_bytes("POST", path, b"", headers, chunked=True)[:-len(b"0\r\n\r\n")])
                for start in range(0, len(data), chunk_size):
                    connection.send(chunk(data[start:start + chunk_size]))
                connection.send(b"0\r\n\r\n")
            return connection.read_response()

    def test_rows_are_the_command_s_byte_for_byte(self):
        for query, name, options in BATCHES:
            data = example_bytes(name)
            expected = command("group", "-q", *options, "-", input_bytes=data)
            for chunk_size in (None, 997):
                with self.subTest(query=query, chunked=chunk_size is not None):
                    answer = self.upload("/v1/group/batch?" + query, data, chunk_size)
                    self.assertEqual(answer.status, 200, answer)
                    self.assertEqual(answer.body, expected)
                    jsonl = "--format" in options
                    self.assertEqual(answer.header("content-type"),
                                     "application/x-ndjson" if jsonl else "text/csv; charset=utf-8")

    def test_an_empty_upload(self):
        # Content-Length: 0, no length at all, and an empty chunked body.
        for query, options in (("", ()), ("format=jsonl", ("--format", "jsonl")), ("input=table", ("--table",))):
            done = subprocess.run([os.environ["REHABCMG"], "group", "-q", *options, "-"], input=b"",
                                  capture_output=True, timeout=WAIT)
            # A table needs its header row: the command's message then, as the service's error.
            expected = (200, done.stdout) if done.returncode == 0 else \
                (422, b'{"error":"%s"}\n' % done.stderr.strip()[len(b"rehabcmg: "):])
            for how, head in (("Content-Length: 0", request_bytes("POST", "/v1/group/batch?" + query)),
                              ("no length", request_bytes("POST", "/v1/group/batch?" + query).replace(
                                  b"Content-Length: 0\r\n", b"")),
                              ("chunked", request_bytes("POST", "/v1/group/batch?" + query, chunked=True))):
                with self.subTest(query=query, body=how), self.server.connect(timeout=10) as connection:
                    connection.send(head)
                    answer = connection.read_response()
                    self.assertEqual((answer.status, answer.body), expected)
                    if answer.status != 200:
                        continue
                    # The connection goes on.
                    connection.send_request("GET", "/healthz")
                    self.assertEqual(connection.read_response().status, 200)
        with self.server.connect(timeout=10) as connection:
            connection.send_request("POST", "/v1/report?format=json&min_cell=1")
            answer = connection.read_response()
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.json(), json.loads(command("report", "-q", "--min-cell", "1", "-", input_bytes=b"")))

    def test_an_upload_sent_in_whole_lines_is_read_to_its_end(self):
        # Each piece ends at a line end and arrives on its own, so the server's
        # reads end at line ends too, also where a batch of the reader fills up.
        data = example_bytes("assessments.txt")
        pieces = 600
        expected = command("group", "-q", "-", input_bytes=data * pieces)
        for chunked in (False, True):
            with self.subTest(chunked=chunked), self.server.connect() as connection:
                def send():
                    try:
                        if chunked:
                            connection.send(request_bytes("POST", "/v1/group/batch", b"",
                                                          chunked=True)[:-len(b"0\r\n\r\n")])
                        else:
                            connection.send(request_bytes("POST", "/v1/group/batch", b"",
                                                          {"Content-Length": str(len(data) * pieces)}))
                        for _ in range(pieces):
                            connection.send(chunk(data) if chunked else data)
                            time.sleep(0.004)
                        if chunked:
                            connection.send(b"0\r\n\r\n")
                    except OSError:
                        pass  # the answer read says what went wrong
                sender = threading.Thread(target=send, daemon=True)
                sender.start()
                answer = connection.read_response()
                sender.join(WAIT)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body.count(b"\n"), expected.count(b"\n"))
                self.assertEqual(answer.body, expected)

    def test_the_report_is_the_command_s(self):
        for query, name, options in (("format=json", "assessments.txt", ()),
                                     ("format=json&min_cell=1", "assessments.txt", ("--min-cell", "1")),
                                     ("format=json&check=1&min_cell=2", "assessments.txt", ("--check", "--min-cell", "2")),
                                     ("input=table&format=json&min_cell=1", "assessments.csv", ("--table", "--min-cell", "1")),
                                     ("input=xml&format=json&min_cell=1", "assessment.xml", ("--xml", "--min-cell", "1"))):
            with self.subTest(query):
                data = example_bytes(name)
                expected = command("report", "-q", *options, "-", input_bytes=data)
                answer = self.upload("/v1/report?" + query, data)
                self.assertEqual(answer.status, 200, answer)
                self.assertEqual(answer.header("content-type"), "application/json")
                self.assertEqual(json.loads(answer.body), json.loads(expected))
        with tempfile.TemporaryDirectory() as folder:
            page = os.path.join(folder, "report.html")
            data = example_bytes("assessments.txt")
            command("report", "-q", "--min-cell", "1", "--title", "Ward 4 & <east>", "-o", page, "-",
                    input_bytes=data)
            with open(page, "rb") as f:
                expected = f.read()
            answer = self.upload("/v1/report?min_cell=1&title=Ward+4+%26+%3Ceast%3E", data, 4096)
            self.assertEqual(answer.status, 200, answer)
            self.assertEqual(answer.header("content-type"), "text/html; charset=utf-8")
            self.assertEqual(answer.body.rstrip(b"\n"), expected.rstrip(b"\n"))

    def test_refused_queries(self):
        data = example_bytes("assessments.txt")
        for path, words in (("/v1/group/batch?input=json", "input takes records, table or xml"),
                            ("/v1/group/batch?format=xlsx", "xlsx"),
                            ("/v1/group/batch?explain=2", "explain takes 1, true, 0 or false"),
                            ("/v1/group/batch?patient=1", "unknown query parameter 'patient'"),
                            ("/v1/group/batch?min_cell=3", "unknown query parameter 'min_cell'"),
                            ("/v1/group/batch?delimiter=ab&input=table", "delimiter"),
                            ("/v1/group/batch?input=%zz", "percent-encoded"),
                            ("/v1/report?format=csv", "format takes html or json"),
                            ("/v1/report?explain=1", "unknown query parameter 'explain'"),
                            ("/v1/report?min_cell=x", "min-cell")):
            with self.subTest(path):
                answer = self.upload(path, data)
                self.assertEqual(answer.status, 400, answer)
                self.assertIn(words, answer.json()["error"])
        self.assertServerAnswers()

    def test_an_unreadable_upload_says_what_the_command_says(self):
        data = b"ward,bed\n4,12\n"
        done = subprocess.run([os.environ["REHABCMG"], "group", "-q", "--table", "-"], input=data,
                              capture_output=True, timeout=WAIT)
        self.assertEqual(done.returncode, 1)
        said = done.stderr.decode().strip()
        self.assertTrue(said.startswith("rehabcmg: "), said)
        for path in ("/v1/group/batch?input=table", "/v1/report?input=table&format=json"):
            with self.subTest(path):
                answer = self.upload(path, data)
                self.assertEqual(answer.status, 422, answer)
                self.assertEqual(answer.json(), {"error": said[len("rehabcmg: "):]})


class UploadsAtOnce(unittest.TestCase):

    def test_as_many_uploads_as_max_streams_each_get_their_own_rows(self):
        server = started(self, "--max-streams", "4", "--threads", "2", "-j", "1")
        uploads = (("", example_bytes("assessments.txt") * 40, ()),
                   ("input=table&check=1", example_bytes("assessments.csv"), ("--table", "--check")),
                   ("input=xml&format=jsonl", example_bytes("assessment.xml"), ("--xml", "--format", "jsonl")),
                   ("format=jsonl&explain=1", example_bytes("assessments.txt") * 40, ("--format", "jsonl", "--explain")))
        answers = {}

        def upload(query, data):
            try:
                with server.connect() as connection:
                    connection.send(request_bytes("POST", "/v1/group/batch?" + query, b"",
                                                  chunked=True)[:-len(b"0\r\n\r\n")])
                    for start in range(0, len(data), 4000):
                        connection.send(chunk(data[start:start + 4000]))
                        time.sleep(0.001)  # the uploads' parts interleave
                    connection.send(b"0\r\n\r\n")
                    answers[query] = connection.read_response()
            except OSError as error:
                answers[query] = error
        threads = [threading.Thread(target=upload, args=(query, data), daemon=True) for query, data, _ in uploads]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(WAIT)
        for query, data, options in uploads:
            with self.subTest(query):
                answer = answers.get(query)
                self.assertNotIsInstance(answer, (type(None), OSError))
                self.assertEqual((answer.status, answer.body), (200, command("group", "-q", *options, "-",
                                                                              input_bytes=data)))


class HttpProtocol(SharedServer):

    GET_PATHS = ("/", "/page.js", "/page.css", "/healthz", "/openapi.json", "/metrics", "/v1/example",
                 "/v1/items", "/v1/rule-sets", "/v1/version")

    def test_get_routes(self):
        types = {"/": "text/html", "/page.js": "text/javascript", "/page.css": "text/css", "/metrics": "text/plain"}
        for path in self.GET_PATHS:
            with self.subTest(path):
                answer = self.server.request("GET", path)
                self.assertEqual(answer.status, 200, answer)
                self.assertTrue(answer.header("content-type").startswith(types.get(path, "application/json")))
                self.assertGreater(len(answer.body), 1)
                if types.get(path) is None:
                    json.loads(answer.body)
        # The page loads what it names.
        page = self.server.request("GET", "/").body.decode()
        for named in re.findall(r'(?:src|href)="(/[^"]*)"', page):
            self.assertEqual(self.server.request("GET", named).status, 200, named)

    def test_catalogs_are_the_command_s(self):
        def csv_rows(data):
            return list(csv.DictReader(io.StringIO(data.decode())))
        items = self.server.request("GET", "/v1/items").json()
        listed = csv_rows(command("items"))
        names = [item["name"] for item in (items["items"] if isinstance(items, dict) else items)]
        self.assertEqual(names, [row["name"] for row in listed])
        version = self.server.request("GET", "/v1/version").json()
        rule_sets = self.server.request("GET", "/v1/rule-sets").json()
        listed_sets = [row["version"] for row in csv_rows(command("rule-sets"))]
        self.assertEqual(version["rule_sets"], listed_sets)
        self.assertIn(listed_sets[0], json.dumps(rule_sets))

    def test_no_such_path(self):
        for path in ("/nope", "/v1", "/v1/", "/v1/group/", "/V1/GROUP", "/v1/group/batch/x", "/healthz/",
                     "//healthz", "/v2/group", "/%2e%2e/healthz"):
            with self.subTest(path):
                answer = self.server.request("GET", path)
                self.assertEqual(answer.status, 404, answer)
                self.assertIn("error", answer.json())
        self.assertEqual(self.server.request("GET", "/healthz?probe=1").status, 200)

    def test_methods(self):
        cases = [(method, path, "GET, HEAD") for path in ("/", "/healthz", "/v1/version")
                 for method in ("POST", "PUT", "DELETE", "PATCH")]
        cases += [(method, path, "POST") for path in ("/v1/group", "/v1/explain", "/v1/check", "/v1/group/batch",
                                                      "/v1/report") for method in ("GET", "HEAD", "PUT", "DELETE")]
        cases.append(("OPTIONS", "/v1/group", "POST"))
        for method, path, allow in cases:
            with self.subTest(method=method, path=path):
                answer = self.server.request(method, path)
                self.assertEqual(answer.status, 405, answer)
                self.assertEqual(answer.header("allow"), allow)
                if method != "HEAD":
                    self.assertIn(method, answer.json()["error"])

    def test_head_is_get_without_the_body(self):
        for path in self.GET_PATHS:
            if path == "/metrics":
                continue  # its counts move between the two requests
            with self.subTest(path):
                got = self.server.request("GET", path)
                head = self.server.request("HEAD", path)
                self.assertEqual(head.status, 200)
                self.assertEqual(head.body, b"")
                self.assertEqual(head.headers, got.headers)
                self.assertEqual(int(head.header("content-length")), len(got.body))

    def test_head_then_get_on_one_connection(self):
        # A HEAD answer has no body: the next answer must not be taken for it.
        with self.server.connect() as connection:
            connection.send(request_bytes("HEAD", "/v1/version") + request_bytes("GET", "/healthz"))
            self.assertEqual(connection.read_response(head_only=True).body, b"")
            self.assertEqual(connection.read_response().json(), {"status": "ok"})

    def test_a_body_on_a_route_without_one(self):
        for chunked in (False, True):
            with self.subTest(chunked=chunked), self.server.connect() as connection:
                connection.send_request("GET", "/healthz", b'{"records": []}', chunked=chunked)
                answer = connection.read_response()
                self.assertEqual(answer.status, 400, answer)
                self.assertIn("no request body", answer.json()["error"])
                self.assertTrue(connection.closed_by_server())

    def test_expect_100_continue(self):
        data = example_bytes("assessments.txt")
        records = json.dumps({"records": example_records()}).encode()
        for path, body, headers, expected in (
                ("/v1/group", records, dict(JSON), None),
                ("/v1/group/batch?format=jsonl", data, {}, command("group", "-q", "--format", "jsonl", "-",
                                                                    input_bytes=data))):
            with self.subTest(path), self.server.connect() as connection:
                headers.update({"Expect": "100-continue", "Content-Length": str(len(body))})
                connection.send_request("POST", path, b"", headers)
                status, _, _ = connection.read_head()
                self.assertEqual(status, 100)
                connection.send(body)
                answer = connection.read_response()
                self.assertEqual(answer.status, 200, answer)
                if expected is not None:
                    self.assertEqual(answer.body, expected)
                else:
                    self.assertEqual(len(answer.json()["results"]), len(example_records()))
        # Refused at once when the body is too large: no 100 first.
        with self.server.connect() as connection:
            connection.send_request("POST", "/v1/group", b"",
                                    dict(JSON, **{"Expect": "100-continue", "Content-Length": str(1 << 40)}))
            answer = connection.read_response(skip_continue=False)
            self.assertEqual(answer.status, 413, answer)

    def test_keep_alive(self):
        data = example_bytes("assessments.txt")
        batch = command("group", "-q", "-", input_bytes=data)
        records = json.dumps({"records": example_records()}).encode()
        with self.server.connect() as connection:
            for round_ in range(3):
                for method, path, body, headers, check in (
                        ("GET", "/healthz", b"", None, lambda a: a.json() == {"status": "ok"}),
                        ("POST", "/v1/group", records, JSON, lambda a: len(a.json()["results"]) == 10),
                        ("POST", "/v1/group/batch", data, None, lambda a: a.body == batch),
                        ("GET", "/nope", b"", None, lambda a: a.status == 404),
                        ("POST", "/v1/check", b'{"records": [1]}', JSON, lambda a: a.status == 400)):
                    with self.subTest(round=round_, path=path):
                        connection.send_request(method, path, body, headers)
                        answer = connection.read_response()
                        self.assertTrue(check(answer), answer)
                        self.assertNotEqual(answer.header("connection"), "close")

    def test_pipelined_requests(self):
        data = example_bytes("assessments.txt")
        records = json.dumps({"records": example_records()}).encode()
        requests = [("GET", "/healthz", b"", None), ("POST", "/v1/group", records, JSON),
                    ("GET", "/v1/version", b"", None), ("POST", "/v1/group/batch?format=jsonl", data, None),
                    ("POST", "/v1/explain", records, JSON), ("HEAD", "/healthz", b"", None),
                    ("GET", "/healthz", b"", None)]
        expected = [self.server.request(method, path, body, headers) for method, path, body, headers in requests]
        with self.server.connect() as connection:
            connection.send(b"".join(request_bytes(*request) for request in requests))
            for (method, path, _, _), want in zip(requests, expected):
                with self.subTest(path):
                    answer = connection.read_response(head_only=method == "HEAD")
                    self.assertEqual((answer.status, answer.body), (want.status, want.body))

    def test_requests_that_are_not_http(self):
        for raw in (b"HELLO\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"GET /healthz HTTP/1.1\r\nNo colon here\r\n\r\n",
                    b"POST /v1/group HTTP/1.1\r\nContent-Length: x\r\n\r\n",
                    b"POST /v1/group HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"):
            with self.subTest(raw), self.server.connect() as connection:
                connection.send(raw)
                answer = connection.read_response()
                self.assertEqual(answer.status, 400, answer)
                self.assertTrue(connection.closed_by_server())
        self.assertServerAnswers()

    def test_http_1_0_closes_after_the_answer(self):
        with self.server.connect() as connection:
            connection.send(b"GET /healthz HTTP/1.0\r\n\r\n")
            answer = connection.read_response()
            self.assertEqual(answer.status, 200)
            self.assertTrue(connection.closed_by_server())


def slow_send(test, connection, data, pause):
    """Sends `data` a byte at a time, `pause` seconds apart, until the server answers;
    returns how many bytes went."""
    for sent, byte in enumerate(data):
        try:
            connection.send(bytes([byte]))
        except (BrokenPipeError, ConnectionResetError):
            return sent
        readable, _, _ = select.select([connection.sock], [], [], pause)
        if readable:
            return sent + 1
    test.fail("the server waited for the whole request")


def hold_connections(test, server, count):
    """`count` connections, each answered once and kept open. The server sees
    a client's close a little after the client made it: a connection refused
    while the last request's is still counted is tried again."""
    held = []
    deadline = time.monotonic() + WAIT
    while len(held) < count:
        connection = server.connect()
        test.addCleanup(connection.close)
        try:
            connection.send_request("GET", "/healthz")
            status = connection.read_response().status
        except (ConnectionClosed, ConnectionResetError, BrokenPipeError):
            status = None
        if status == 200:
            held.append(connection)
            continue
        connection.close()
        test.assertIn(status, (503, None))
        test.assertLess(time.monotonic(), deadline, "connections stay open on the server")
        time.sleep(0.05)
    return held


class Limits(unittest.TestCase):
    """Each limit on a server of its own; after each refusal the server still answers."""

    def assertStillServes(self, server):
        self.assertEqual(server.request("GET", "/healthz").json(), {"status": "ok"})

    def big_request(self, server, path, size, headers=None, chunked=False):
        """Sends a request of `size` body bytes from a thread while reading the answer."""
        connection = server.connect()
        self.addCleanup(connection.close)
        body = b'{"records": ["' + b"x" * size + b'"]}' if path.startswith("/v1/group") and "batch" not in path \
            else b"x" * size

        def send():
            try:
                connection.send(request_bytes("POST", path, body, headers, chunked))
            except OSError:
                pass  # the server may close before it has it all
        sender = threading.Thread(target=send, daemon=True)
        sender.start()
        answer = connection.read_response()
        sender.join(WAIT)
        return answer

    def test_max_body(self):
        body = json.dumps({"records": example_records()[:1]}).encode()
        limit = len(body) + 10
        body += b" " * 10
        server = started(self, "--max-body", str(limit))
        for chunked in (False, True):
            with self.subTest("at the limit", chunked=chunked), server.connect() as connection:
                connection.send_request("POST", "/v1/group", body, JSON, chunked)
                self.assertEqual(connection.read_response().status, 200)
            with self.subTest("a byte over", chunked=chunked), server.connect() as connection:
                connection.send_request("POST", "/v1/group", body + b" ", JSON, chunked)
                answer = connection.read_response()
                self.assertEqual(answer.status, 413, answer)
                self.assertIn("--max-body", answer.json()["error"])
                self.assertTrue(connection.closed_by_server())
            with self.subTest("far over", chunked=chunked):
                answer = self.big_request(server, "/v1/group", 8 << 20, JSON, chunked)
                self.assertEqual(answer.status, 413, answer)
        # An upload has its own limit.
        self.assertEqual(self.big_request(server, "/v1/group/batch", 4000).status, 200)
        self.assertStillServes(server)

    def test_max_upload(self):
        server = started(self, "--max-upload", "100000")
        data = example_bytes("assessments.txt")
        expected = command("group", "-q", "-", input_bytes=data)
        for chunked in (False, True):
            with self.subTest("under the limit", chunked=chunked), server.connect() as connection:
                connection.send_request("POST", "/v1/group/batch", data, chunked=chunked)
                self.assertEqual(connection.read_response().body, expected)
            with self.subTest("over", chunked=chunked):
                answer = self.big_request(server, "/v1/group/batch", 3 << 20, chunked=chunked)
                self.assertEqual(answer.status, 413, answer)
                self.assertIn("--max-upload", answer.json()["error"])
            with self.subTest("report over", chunked=chunked):
                self.assertEqual(self.big_request(server, "/v1/report", 3 << 20, chunked=chunked).status, 413)
        self.assertStillServes(server)
        # The uploads refused gave their place back.
        with server.connect() as connection:
            connection.send_request("POST", "/v1/group/batch", data)
            self.assertEqual(connection.read_response().body, expected)

    def test_max_header(self):
        server = started(self, "--max-header", "1024")
        answer = server.request("GET", "/healthz", headers={"X-Filler": "a" * 800})
        self.assertEqual(answer.status, 200)
        for headers in ({"X-Filler": "a" * 1100}, {"X-F%d" % i: "a" * 40 for i in range(40)}):
            with self.subTest(len(headers)), server.connect() as connection:
                connection.send_request("GET", "/healthz", headers=headers)
                answer = connection.read_response()
                self.assertEqual(answer.status, 431, answer)
                self.assertIn("--max-header", answer.json()["error"])
        with server.connect() as connection:
            connection.send_request("GET", "/" + "a" * 2000)
            self.assertEqual(connection.read_response().status, 431)
        self.assertStillServes(server)

    def test_max_connections(self):
        server = started(self, "--max-connections", "3")
        held = hold_connections(self, server, 3)
        with server.connect() as connection:
            answer = connection.read_response()
            self.assertEqual(answer.status, 503, answer)
            self.assertIn("--max-connections", answer.json()["error"])
            self.assertEqual(answer.header("retry-after"), "1")
        # The connections held are still served.
        for connection in held:
            connection.send_request("GET", "/healthz")
            self.assertEqual(connection.read_response().status, 200)
        held.pop().close()
        deadline = time.monotonic() + WAIT
        while True:
            with server.connect() as connection:
                try:
                    connection.send_request("GET", "/healthz")
                    status = connection.read_response().status
                except (ConnectionClosed, ConnectionResetError, BrokenPipeError):
                    status = None
            if status == 200 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(status, 200)

    def open_upload(self, server, path="/v1/group/batch"):
        """An upload whose body has begun and not ended."""
        connection = server.connect()
        self.addCleanup(connection.close)
        connection.send(request_bytes("POST", path, b"", chunked=True)[:-len(b"0\r\n\r\n")])
        connection.send(chunk(example_bytes("assessments.txt")[:3000]))
        return connection

    def wait_for_upload_slot(self, server, data, expected):
        """Uploads until one is answered 200 (the slot a finished upload held is given back)."""
        deadline = time.monotonic() + WAIT
        while True:
            answer = server.request("POST", "/v1/group/batch", data)
            if answer.status != 503 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual((answer.status, answer.body), (200, expected))

    def test_max_streams(self):
        server = started(self, "--max-streams", "1")
        data = example_bytes("assessments.txt")
        expected = command("group", "-q", "-", input_bytes=data)
        first = self.open_upload(server)
        time.sleep(0.2)
        for path in ("/v1/group/batch", "/v1/report"):
            with self.subTest(path):
                answer = server.request("POST", path, data)
                self.assertEqual(answer.status, 503, answer)
                self.assertIn("--max-streams", answer.json()["error"])
        # Requests read whole are no uploads.
        self.assertEqual(server.request("POST", "/v1/group", json.dumps({"records": example_records()}).encode(),
                                        JSON).status, 200)
        first.send(chunk(data[3000:]) + b"0\r\n\r\n")
        self.assertEqual(first.read_response().body, expected)
        self.wait_for_upload_slot(server, data, expected)

    def test_an_upload_cut_off_gives_its_place_back(self):
        server = started(self, "--max-streams", "1")
        data = example_bytes("assessments.txt")
        expected = command("group", "-q", "-", input_bytes=data)
        for _ in range(3):
            connection = self.open_upload(server)
            time.sleep(0.1)
            connection.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            connection.close()  # reset, the body unfinished
            self.wait_for_upload_slot(server, data, expected)

    def test_request_timeout(self):
        server = started(self, "--request-timeout", "2")
        cases = (
            ("a header sent slowly", request_bytes("GET", "/healthz"), b""),
            ("a JSON body sent slowly", request_bytes("POST", "/v1/group", b'{"records": []}', JSON), None),
            ("an upload that stops", request_bytes("POST", "/v1/group/batch", example_bytes("assessments.txt")),
             None),
        )
        for what, data, _ in cases:
            with self.subTest(what), server.connect() as slow:
                head_end = data.index(b"\r\n\r\n") + 4
                if what != "a header sent slowly":
                    slow.send(data[:head_end + 5])  # the head, then the body stops
                    begun = time.monotonic()
                    readable, _, _ = select.select([slow.sock], [], [], 10)
                    self.assertTrue(readable)
                else:
                    begun = time.monotonic()
                    sent = []
                    sender = threading.Thread(target=lambda: sent.append(slow_send(self, slow, data, 0.25)),
                                              daemon=True)
                    sender.start()
                    # Others are served meanwhile.
                    for _ in range(3):
                        time.sleep(0.3)
                        other = server.request("GET", "/healthz", timeout=3)
                        self.assertEqual(other.status, 200)
                    sender.join(WAIT)
                    self.assertLess(sent[0], len(data))
                answer = slow.read_response()
                waited = time.monotonic() - begun
                self.assertEqual(answer.status, 408, answer)
                self.assertIn("--request-timeout", answer.json()["error"])
                self.assertGreater(waited, 1.5)
                self.assertTrue(slow.closed_by_server())
        self.assertStillServes(server)

    def test_idle_timeout(self):
        server = started(self, "--idle-timeout", "1")
        with server.connect() as connection:
            for _ in range(2):  # each request starts the wait anew
                time.sleep(0.5)
                connection.send_request("GET", "/healthz")
                self.assertEqual(connection.read_response().status, 200)
            begun = time.monotonic()
            self.assertTrue(connection.closed_by_server(timeout=10))
            self.assertGreater(time.monotonic() - begun, 0.5)
        with server.connect() as silent:
            self.assertTrue(silent.closed_by_server(timeout=10))
        self.assertStillServes(server)


class AccessToken(unittest.TestCase):
    TOKEN = "k7Vq2m-Zx9pL4wR8tN3s"

    def token_file(self, text):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "token")
        with open(path, "w") as f:
            f.write(text)
        return path

    def refused_start(self, *args):
        done = subprocess.run([os.environ["REHABCMG"], "serve", "--port", "0", *args], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=WAIT)
        return done.returncode, done.stderr.decode()

    def test_a_server_reachable_from_elsewhere_needs_a_token(self):
        for address in ("0.0.0.0", "::"):
            with self.subTest(address):
                status, said = self.refused_start("--listen", address)
                self.assertEqual(status, 2, said)
                self.assertIn("--token-file", said)
                self.assertNotIn("serving on", said)

    def test_unusable_token_files(self):
        for what, path, words in (("missing", "/nonexistent/token", "cannot open"),
                                  ("short", self.token_file("abc\n"), "at least 16"),
                                  ("with a blank", self.token_file("abcdefgh ijklmnopq\n"), "printable"),
                                  ("empty", self.token_file(""), "at least 16")):
            with self.subTest(what):
                status, said = self.refused_start("--token-file", path)
                self.assertEqual(status, 2, said)
                self.assertIn(words, said)

    def test_the_api_needs_the_token(self):
        server = started(self, "--token-file", self.token_file(self.TOKEN + "\r\nsecond line\n"))
        good = {"Authorization": "Bearer " + self.TOKEN}
        bad = (None, {"Authorization": "Bearer " + self.TOKEN[:-1]}, {"Authorization": "Bearer " + self.TOKEN + "x"},
               {"Authorization": "Bearer"}, {"Authorization": "Bearer "}, {"Authorization": self.TOKEN},
               {"Authorization": "Basic " + self.TOKEN}, {"Authorization": "Bearer  " + self.TOKEN})
        for path in ("/", "/page.js", "/page.css", "/healthz", "/openapi.json"):
            with self.subTest(path):
                self.assertEqual(server.request("GET", path).status, 200)
        records = json.dumps({"records": example_records()[:1]}).encode()
        for method, path, body in (("GET", "/v1/version", b""), ("GET", "/v1/items", b""),
                                   ("GET", "/v1/example", b""), ("GET", "/v1/rule-sets", b""),
                                   ("GET", "/metrics", b""), ("POST", "/v1/group", records),
                                   ("POST", "/v1/check", records),
                                   ("POST", "/v1/group/batch", example_bytes("assessments.txt"))):
            for headers in bad:
                with self.subTest(path=path, headers=headers):
                    answer = server.request(method, path, body, dict(JSON, **(headers or {})))
                    self.assertEqual(answer.status, 401, answer)
                    self.assertEqual(answer.header("www-authenticate"), "Bearer")
                    self.assertNotIn(self.TOKEN, answer.body.decode())
            # The scheme's name is a token of any case; the token itself is not.
            for right in (good, {"Authorization": "bearer " + self.TOKEN}, {"Authorization": "BEARER " + self.TOKEN}):
                with self.subTest(path=path, token=right):
                    self.assertEqual(server.request(method, path, body, dict(JSON, **right)).status, 200)
            with self.subTest(path=path, token="in other case"):
                self.assertEqual(server.request(method, path, body, dict(JSON, **{
                    "Authorization": "Bearer " + self.TOKEN.swapcase()})).status, 401)
        self.assertNotIn(self.TOKEN, server.stderr())


class Headers(unittest.TestCase):

    def answers(self, server, origin=None):
        extra = {"Origin": origin} if origin else {}
        records = json.dumps({"records": example_records()[:1]}).encode()
        return {
            "/": server.request("GET", "/", headers=extra),
            "/v1/version": server.request("GET", "/v1/version", headers=extra),
            "a 404": server.request("GET", "/nope", headers=extra),
            "/v1/group": server.request("POST", "/v1/group", records, dict(JSON, **extra)),
            "a 400": server.request("POST", "/v1/group", b"{", dict(JSON, **extra)),
            "/v1/group/batch": server.request("POST", "/v1/group/batch", example_bytes("assessments.txt"), extra),
            "/v1/report": server.request("POST", "/v1/report?format=json", example_bytes("assessments.txt"), extra),
        }

    def test_every_answer_is_neither_stored_nor_sniffed(self):
        server = started(self)
        for what, answer in self.answers(server, "https://elsewhere.example").items():
            with self.subTest(what):
                self.assertEqual(answer.header("cache-control"), "no-store")
                self.assertEqual(answer.header("x-content-type-options"), "nosniff")
                self.assertIsNotNone(answer.header("content-security-policy"))
                # No CORS without --cors-origin, whatever the request's origin.
                self.assertFalse([name for name in answer.headers if name.startswith("access-control-")])

    def test_the_page_s_policy(self):
        server = started(self)
        policy = server.request("GET", "/").header("content-security-policy")
        directives = {part.split()[0]: part.split()[1:] for part in policy.split(";") if part.strip()}
        self.assertEqual(directives["default-src"], ["'none'"])
        self.assertEqual(directives["script-src"], ["'self'"])
        self.assertEqual(directives["frame-ancestors"], ["'none'"])
        self.assertNotIn("unsafe-inline", policy)
        self.assertNotIn("unsafe-eval", policy)
        self.assertNotIn("*", policy)
        page = server.request("GET", "/").body.decode()
        self.assertNotRegex(page, r"<script(?![^>]*\bsrc=)[^>]*>", "an inline script the policy would block")
        self.assertNotRegex(page, r"\son[a-z]+\s*=", "an inline handler the policy would block")
        self.assertNotIn("style=", page)
        for path in ("/v1/version", "/healthz"):
            self.assertIn("default-src 'none'", server.request("GET", path).header("content-security-policy"))

    def test_cors_for_the_origin_given(self):
        origin = "https://intranet.example"
        server = started(self, "--cors-origin", origin)
        preflight = server.request("OPTIONS", "/v1/group", headers={
            "Origin": origin, "Access-Control-Request-Method": "POST",
            "Access-Control-Request-Headers": "authorization, content-type"})
        self.assertEqual(preflight.status, 204, preflight)
        self.assertEqual(preflight.header("access-control-allow-origin"), origin)
        self.assertIn("POST", preflight.header("access-control-allow-methods"))
        allowed_headers = preflight.header("access-control-allow-headers").lower()
        self.assertIn("content-type", allowed_headers)
        self.assertIn("authorization", allowed_headers)
        self.assertEqual(preflight.body, b"")
        for what, answer in self.answers(server, origin).items():
            with self.subTest(what):
                self.assertEqual(answer.header("access-control-allow-origin"), origin)
                self.assertIn("Origin", answer.header("vary", ""))
        for what, answer in self.answers(server, "https://intranet.example.evil").items():
            with self.subTest("another origin: " + what):
                self.assertIsNone(answer.header("access-control-allow-origin"))
        other = server.request("OPTIONS", "/v1/group", headers={"Origin": "https://elsewhere.example",
                                                                "Access-Control-Request-Method": "POST"})
        self.assertIsNone(other.header("access-control-allow-origin"))
        self.assertNotEqual(other.status, 204)


class AccessLog(unittest.TestCase):
    """The log says what was asked and how it went, never what the assessments held."""

    IDENTIFIER = "ZQXJ-PATIENT-7731"
    CODE = "Q87.410^"
    ITEM_CODE = "Q87.410"

    def test_no_assessment_content_in_the_log(self):
        server = started(self, "--threads", "2", "-j", "1")
        first = example_records()[0]
        record = first[:29] + self.IDENTIFIER + first[29 + len(self.IDENTIFIER):753] + self.CODE + first[761:]
        self.assertEqual(len(record), len(first))
        row = dict(table_objects("assessments.csv")[0], stay_id=self.IDENTIFIER, R24A=self.ITEM_CODE)
        table = ",".join(row) + "\n" + ",".join(row.values()) + "\n"
        xml = example_bytes("assessment.xml").decode().replace("</ASSESSMENT>",
                                                               "<PATIENT_ID>%s</PATIENT_ID></ASSESSMENT>"
                                                               % self.IDENTIFIER)
        self.assertIn(self.IDENTIFIER, xml)
        sent = [
            ("POST", "/v1/group", {"records": [record]}),
            ("POST", "/v1/explain", {"records": [record]}),
            ("POST", "/v1/check", {"assessments": [row], "normalize_codes": True}),
            ("POST", "/v1/group", {"assessments": [dict(row, **{self.IDENTIFIER: "1"})]}),
            ("POST", "/v1/group", {"xml": [xml]}),
            ("POST", "/v1/group", b'{"records": ["' + self.IDENTIFIER.encode() + b'", ' + b"}"),
            ("POST", "/v1/group", {"records": [record], self.IDENTIFIER: 1}),
            ("POST", "/v1/group/batch?explain=1&check=1", record.encode() + b"\n"),
            ("POST", "/v1/group/batch?input=table&keep=stay_id", table.encode()),
            ("POST", "/v1/group/batch?input=xml", xml.encode()),
            ("POST", "/v1/report?format=json&min_cell=1", record.encode() + b"\n"),
            ("POST", "/v1/report?title=" + self.IDENTIFIER, record.encode() + b"\n"),
            ("POST", "/v1/group/batch?keep=" + self.IDENTIFIER, record.encode() + b"\n"),
            ("POST", "/v1/group/batch?" + self.IDENTIFIER + "=1", record.encode() + b"\n"),
            ("GET", "/" + self.IDENTIFIER, b""),
            ("GET", "/healthz?" + self.IDENTIFIER, b""),
        ]
        answered = 0
        for method, path, body in sent:
            if not isinstance(body, bytes):
                body = json.dumps(body).encode()
            answer = server.request(method, path, body, JSON if method == "POST" else None)
            answered += 1
            self.assertLess(answer.status, 500, answer)
        self.assertEqual(server.terminate(), 0)
        log = server.stderr()
        # The log is on: a line for each request, none of what they held.
        self.assertGreaterEqual(len(re.findall(r"^rehabcmg: (GET|POST|HEAD|-) ", log, re.M)), answered, log)
        for secret in (self.IDENTIFIER, self.CODE, self.ITEM_CODE, "ZQXJ", "Q87"):
            self.assertNotIn(secret, log)

    def test_quiet_says_only_where_it_serves(self):
        server = started(self, "-q")
        server.request("POST", "/v1/group", json.dumps({"records": example_records()}).encode(), JSON)
        server.request("GET", "/nope")
        self.assertEqual(server.terminate(), 0)
        lines = [line for line in server.stderr().splitlines()
                 if not re.match(r"rehabcmg: (serving on|stopping|stopped)", line)]
        self.assertEqual(lines, [])


def metrics_of(text):
    """{(name, labels): value} of the exposition text; every family has its HELP and TYPE."""
    values = {}
    described = set()
    typed = {}
    for line in text.splitlines():
        if line.startswith("# HELP "):
            described.add(line.split()[2])
            continue
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split()
            typed[name] = kind
            continue
        found = re.fullmatch(r'([a-z_]+)(\{([a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*)\})? (\S+)', line)
        if not found:
            raise AssertionError("not a line of the exposition format: %r" % line)
        name, labels, value = found.group(1), found.group(3) or "", float(found.group(5))
        family = re.sub(r"_(bucket|sum|count)$", "", name) if name not in typed else name
        if family not in typed or family not in described:
            raise AssertionError("%s has no HELP or TYPE before it" % name)
        values[(name, labels)] = value
    return values


class Metrics(unittest.TestCase):

    def test_counters_move_with_the_requests(self):
        server = started(self, "--max-body", "100000", "--max-connections", "3")
        before = metrics_of(server.request("GET", "/metrics").body.decode())
        codes = collections.Counter(str(row["return_code"]) for row in
                                    jsonl_rows(command("group", "-q", "--format", "jsonl", example("assessments.txt"))))
        self.assertGreater(len(codes), 1)
        records = json.dumps({"records": example_records()}).encode()
        data = example_bytes("assessments.txt")
        for _ in range(2):
            self.assertEqual(server.request("POST", "/v1/group", records, JSON).status, 200)
        self.assertEqual(server.request("POST", "/v1/group/batch", data).status, 200)
        self.assertEqual(server.request("POST", "/v1/check", b"[", JSON).status, 400)
        self.assertEqual(server.request("GET", "/nope").status, 404)
        self.assertEqual(server.request("POST", "/v1/group", b"x" * 200000, JSON).status, 413)
        held = hold_connections(self, server, 3)
        with server.connect() as refused:
            self.assertEqual(refused.read_response().status, 503)
        for connection in held:
            connection.close()
        # Each answer's count is taken once it is sent, just after the client has it.
        time.sleep(0.2)
        after = metrics_of(server.request("GET", "/metrics").body.decode())

        def moved(name, labels):
            return after.get((name, labels), 0) - before.get((name, labels), 0)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="/v1/group",status="200"'), 2)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="/v1/group/batch",status="200"'), 1)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="/v1/check",status="400"'), 1)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="other",status="404"'), 1)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="/v1/group",status="413"'), 1)
        self.assertGreaterEqual(moved("rehabcmg_http_requests_total", 'route="/healthz",status="200"'), 3)
        self.assertEqual(moved("rehabcmg_http_requests_total", 'route="/metrics",status="200"'), 1)
        for code, count in codes.items():
            self.assertEqual(moved("rehabcmg_assessments_total", 'return_code="%s"' % code), 3 * count, code)
        self.assertEqual(moved("rehabcmg_refused_total", 'limit="body_size"'), 1)
        self.assertGreaterEqual(moved("rehabcmg_refused_total", 'limit="connections"'), 1)
        self.assertEqual(moved("rehabcmg_http_request_bytes_total", 'route="/v1/group/batch"'), len(data))
        self.assertEqual(moved("rehabcmg_http_request_bytes_total", 'route="/v1/group"'), 2 * len(records))
        self.assertEqual(moved("rehabcmg_http_request_duration_seconds_count", 'route="/v1/group"'), 3)
        self.assertEqual(after[("rehabcmg_http_request_duration_seconds_bucket", 'route="/v1/group",le="+Inf"')],
                         after[("rehabcmg_http_request_duration_seconds_count", 'route="/v1/group"')])
        self.assertGreaterEqual(after[("rehabcmg_http_connections", "")], 1)
        self.assertGreater(after[("rehabcmg_http_connections_total", "")], before[("rehabcmg_http_connections_total", "")] + 8)


class Stopping(unittest.TestCase):

    def test_sigterm_finishes_the_upload_in_flight(self):
        server = started(self, "--threads", "2", "-j", "1")
        data = example_bytes("assessments.txt")
        expected = command("group", "-q", "--format", "jsonl", "-", input_bytes=data)
        upload = server.connect()
        self.addCleanup(upload.close)
        upload.send(request_bytes("POST", "/v1/group/batch?format=jsonl", b"", chunked=True)[:-len(b"0\r\n\r\n")])
        upload.send(chunk(data[:5000]))
        idle = server.connect()
        self.addCleanup(idle.close)
        idle.send_request("GET", "/healthz")
        self.assertEqual(idle.read_response().status, 200)
        time.sleep(0.2)
        server.process.send_signal(signal.SIGTERM)
        self.assertIsNotNone(server.wait_for_log("stopping"))
        # A connection waiting for its next request is closed; no new one is taken.
        self.assertTrue(idle.closed_by_server(timeout=10))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5).close()
        upload.send(chunk(data[5000:]) + b"0\r\n\r\n")
        answer = upload.read_response()
        self.assertEqual((answer.status, answer.body), (200, expected))
        self.assertEqual(answer.header("connection"), "close")
        self.assertEqual(server.process.wait(WAIT), 0)
        self.assertIsNotNone(server.wait_for_log("stopped"))

    def test_the_grace_period_ends_an_upload_that_does_not(self):
        server = started(self, "--grace", "1")
        upload = server.connect()
        self.addCleanup(upload.close)
        upload.send(request_bytes("POST", "/v1/group/batch", b"", chunked=True)[:-len(b"0\r\n\r\n")])
        upload.send(chunk(example_bytes("assessments.txt")[:5000]))
        time.sleep(0.2)
        begun = time.monotonic()
        server.process.send_signal(signal.SIGTERM)
        self.assertEqual(server.process.wait(WAIT), 0)
        self.assertLess(time.monotonic() - begun, 10)
        # The answer never began: the client sees the connection end, not rows.
        with self.assertRaises((ConnectionClosed, ConnectionResetError)):
            upload.read_response()

    def test_sigterm_when_idle(self):
        server = started(self)
        self.assertEqual(server.request("GET", "/healthz").status, 200)
        self.assertEqual(server.terminate(), 0)


class LargeUpload(unittest.TestCase):
    """An upload many times larger than the server's memory ever grows, grouped as it arrives."""

    COUNT = 200000

    def test_generated_records(self):
        if not RECORD_WRITER:
            self.skipTest("REHABCMG_RECORD_WRITER not set")
        server = started(self, "--threads", "2", "-j", "1")
        # The upload's length first (the writer writes the same bytes each time),
        # so that it goes with a Content-Length, read as the socket gives it.
        length = 0
        with subprocess.Popen([RECORD_WRITER, str(self.COUNT), "/dev/stdout"], stdout=subprocess.PIPE) as counting:
            for part in iter(lambda: counting.stdout.read(1 << 20), b""):
                length += len(part)
        self.assertEqual(counting.returncode, 0)
        writer = subprocess.Popen([RECORD_WRITER, str(self.COUNT), "/dev/stdout"], stdout=subprocess.PIPE)
        self.addCleanup(writer.stdout.close)
        self.addCleanup(lambda: writer.poll() is None and writer.kill())
        reference = subprocess.Popen([os.environ["REHABCMG"], "group", "-q", "-j", "1", "-"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.addCleanup(reference.stdout.close)
        self.addCleanup(lambda: reference.poll() is None and reference.kill())
        connection = server.connect(timeout=120)
        self.addCleanup(connection.close)
        sent = [0]
        failure = []

        def send():
            try:
                connection.send(request_bytes("POST", "/v1/group/batch", b"", {"Content-Length": str(length)}))
                while True:
                    part = writer.stdout.read(1 << 16)
                    if not part:
                        break
                    reference.stdin.write(part)
                    connection.send(part)
                    sent[0] += len(part)
            except Exception as error:  # noqa: BLE001 - reported by the test
                failure.append(error)
            finally:
                reference.stdin.close()

        class Rows:
            """Counts rows and return codes of CSV bytes as they come; hashes them."""
            def __init__(self):
                self.digest = hashlib.sha256()
                self.rest = b""
                self.codes = collections.Counter()
                self.rows = -1  # the header

            def add(self, data):
                self.digest.update(data)
                lines = (self.rest + data).split(b"\n")
                self.rest = lines.pop()
                for line in lines:
                    self.rows += 1
                    if self.rows > 0:
                        self.codes[line.split(b",")[2]] += 1

        served, expected = Rows(), Rows()

        def read_reference():
            for part in iter(lambda: reference.stdout.read(1 << 16), b""):
                expected.add(part)
        sender = threading.Thread(target=send, daemon=True)
        reader = threading.Thread(target=read_reference, daemon=True)
        sender.start()
        reader.start()
        answer = connection.read_response(on_part=served.add)
        sender.join(120)
        reader.join(120)
        self.assertEqual(failure, [])
        self.assertEqual(writer.wait(WAIT), 0)
        self.assertEqual(reference.wait(WAIT), 0)
        self.assertEqual(answer.status, 200)
        self.assertEqual(served.rows, self.COUNT)
        self.assertEqual(served.codes, expected.codes)
        self.assertEqual(served.digest.hexdigest(), expected.digest.hexdigest())
        peak = server.peak_memory_kib() * 1024
        self.assertEqual(sent[0], length)
        self.assertGreater(sent[0], 100 << 20)
        self.assertLess(peak, sent[0] / 4, "peak %d bytes for an upload of %d" % (peak, sent[0]))


if __name__ == "__main__":
    unittest.main()
