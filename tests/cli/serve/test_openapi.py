#!/usr/bin/env python3
"""docs/openapi.json against the answers of a running `rehabcmg serve`.

The document itself: OpenAPI 3.0.3 with schema objects of its subset only,
every reference resolved, every failure answered with the Error schema. Then,
on servers started on loopback ports: a request of every documented operation
and of every documented failure that can be brought about from outside, each
answer's status, content type and body checked against what the document
says of it; every documented path answered, every other path 404, and every
method a path does not list 405.

    test_openapi.py --rehabcmg build/cli/rehabcmg [unittest options]
"""

from __future__ import annotations

import argparse
import http.client
import json
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import jsonschema

REPO = Path(__file__).resolve().parents[3]
DOCUMENT = REPO / "docs" / "openapi.json"
REHABCMG = ""          # set from the command line
TOKEN = "test-token-0123456789abcdef"
METHODS = ("get", "head", "post", "put", "delete", "patch", "options")
# The keywords of an OpenAPI 3.0 schema object that this document may use.
SCHEMA_WORDS = {"type", "properties", "required", "additionalProperties", "items", "enum", "nullable",
                "oneOf", "description", "example", "default", "minimum", "pattern", "format", "$ref"}
# Statuses documented that no request from outside can bring about: a
# grouping that fails on its own.
UNPROVOKED = {("/v1/group/batch", "post", "500"), ("/v1/report", "post", "500")}


def load_document() -> dict:
    return json.loads(DOCUMENT.read_text(encoding="utf-8"))


def json_schema(schema):
    """An OpenAPI 3.0 schema object as JSON Schema (draft 4): nullable makes
    null one of the types; references stay, to be resolved in the document."""
    if isinstance(schema, list):
        return [json_schema(s) for s in schema]
    if not isinstance(schema, dict):
        return schema
    out = {}
    for key, value in schema.items():
        if key in ("nullable", "example"):
            continue
        if key == "properties":
            out[key] = {name: json_schema(s) for name, s in value.items()}
        elif isinstance(value, (dict, list)):
            out[key] = json_schema(value)
        else:
            out[key] = value
    if schema.get("nullable") and "type" in schema:
        out["type"] = [schema["type"], "null"]
        if "enum" in out:
            out["enum"] = out["enum"] + [None]
    return out


def walk(value, path=()):
    """Every (path, dict) within a JSON value."""
    if isinstance(value, dict):
        yield path, value
        for key, inner in value.items():
            yield from walk(inner, path + (key,))
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            yield from walk(inner, path + (i,))


def resolve(document: dict, reference: str):
    assert reference.startswith("#/"), reference
    value = document
    for part in reference[2:].split("/"):
        value = value[part]
    return value


class Validator:
    """Validates values against the document's schemas."""

    def __init__(self, document: dict):
        self.document = document
        self.converted = {"components": {"schemas": {name: json_schema(s) for name, s in
                                                     document["components"]["schemas"].items()}}}
        self.resolver = jsonschema.RefResolver("", self.converted)

    def errors(self, schema: dict, value) -> list[str]:
        validator = jsonschema.Draft4Validator(json_schema(schema), resolver=self.resolver)
        return [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
                for e in validator.iter_errors(value)]

    def named(self, name: str, value) -> list[str]:
        return self.errors({"$ref": f"#/components/schemas/{name}"}, value)


class Server:
    """`rehabcmg serve --port 0` with the options given, on loopback; stop()
    sends SIGTERM and returns its status, kill() ends it whatever it does."""

    def __init__(self, *options: str):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen([REHABCMG, "serve", "--port", "0", *options], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = re.search(rb"serving on http://127\.0\.0\.1:(\d+)/", self.said_bytes())
            if found:
                self.port = int(found.group(1))
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        said = self.said()
        self.kill()
        raise RuntimeError(f"rehabcmg serve did not start:\n{said}")

    def said_bytes(self) -> bytes:
        self.log.seek(0)
        return self.log.read()

    def said(self) -> str:
        return self.said_bytes().decode("utf-8", errors="replace")

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.kill()
        return self.process.returncode

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()

    def request(self, method: str, target: str, body: bytes | None = None, headers: dict | None = None,
                token: bool = True) -> tuple[int, dict, bytes]:
        headers = dict(headers or {})
        if token:
            headers.setdefault("Authorization", f"Bearer {TOKEN}")
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request(method, target, body=body, headers=headers)
            answer = connection.getresponse()
            data = answer.read()
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, data
        finally:
            connection.close()

    def raw(self, data: bytes, wait: float = 0.0) -> bytes:
        """What the server answers to these bytes (after `wait` seconds)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=60) as s:
            s.sendall(data)
            if wait:
                time.sleep(wait)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
            return answer


def raw_status(answer: bytes) -> tuple[int, dict, bytes]:
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), fields, body


class Document(unittest.TestCase):
    """The document by itself."""

    @classmethod
    def setUpClass(cls):
        cls.document = load_document()

    def test_it_is_openapi_3_0_3_with_every_reference_resolved(self):
        d = self.document
        self.assertEqual(d["openapi"], "3.0.3")
        self.assertTrue(d["info"]["title"] and d["info"]["version"])
        for path, node in walk(d):
            if "$ref" in node:
                with self.subTest(at="/".join(map(str, path))):
                    self.assertEqual(set(node), {"$ref"})
                    resolve(d, node["$ref"])

    def test_schemas_use_the_subset_and_are_valid_json_schema(self):
        schemas = dict(self.document["components"]["schemas"])
        for path, node in walk(self.document):
            if "schema" in node and path[:2] != ("components", "schemas"):
                schemas["/".join(map(str, path))] = node["schema"]
        for name, schema in schemas.items():
            with self.subTest(schema=name):
                for path, node in walk(schema):
                    # A node under properties is a map of schemas, not a schema.
                    if (path and path[-1] == "properties") or "example" in path:
                        continue
                    self.assertLessEqual(set(node) - SCHEMA_WORDS, set(), "/".join(map(str, path)))
                    if node.get("additionalProperties") is False:
                        self.assertIn("properties", node)
                        self.assertLessEqual(set(node.get("required", [])), set(node["properties"]))
                jsonschema.Draft4Validator.check_schema(json_schema(schema))

    def test_every_operation_is_described_and_every_failure_is_an_error_object(self):
        d, ids = self.document, set()
        for path, item in d["paths"].items():
            self.assertTrue(path.startswith("/"))
            for method, op in item.items():
                with self.subTest(path=path, method=method):
                    self.assertIn(method, METHODS)
                    self.assertNotIn(op["operationId"], ids)
                    ids.add(op["operationId"])
                    self.assertTrue(op["summary"] and op["responses"])
                    for status, response in op["responses"].items():
                        response = resolve(d, response["$ref"]) if "$ref" in response else response
                        self.assertRegex(status, r"^[1-5][0-9][0-9]$")
                        if status >= "400":
                            self.assertEqual(response["content"], {"application/json": {
                                "schema": {"$ref": "#/components/schemas/Error"}}})
        for name, response in d["components"]["responses"].items():
            with self.subTest(response=name):
                self.assertEqual(response["content"]["application/json"]["schema"],
                                 {"$ref": "#/components/schemas/Error"})

    def test_the_examples_are_valid(self):
        validator = Validator(self.document)
        for path, node in walk(self.document["paths"]):
            if "schema" in node and "example" in node:
                with self.subTest(at="/".join(map(str, path))):
                    self.assertEqual(validator.errors(node["schema"], node["example"]), [])


class Answers(unittest.TestCase):
    """The answers of a server with an access token and small limits, each
    checked against the document; what was checked is counted, and every
    documented answer but UNPROVOKED must have been seen."""

    @classmethod
    def setUpClass(cls):
        cls.document = load_document()
        cls.validator = Validator(cls.document)
        cls.seen = set()
        cls.folder = tempfile.TemporaryDirectory()
        token_file = Path(cls.folder.name) / "token"
        token_file.write_text(TOKEN + "\n", encoding="ascii")
        cls.server = Server("--token-file", str(token_file), "--max-body", "65536", "--max-upload", "65536",
                            "--request-timeout", "2", "--max-streams", "1", "-j", "1", "--threads", "2")
        cls.addClassCleanup(cls.server.kill)
        cls.addClassCleanup(cls.folder.cleanup)
        cls.example = json.loads(cls.server.request("GET", "/v1/example")[2])

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        if status != 0:
            raise AssertionError(f"rehabcmg serve ended with status {status} after SIGTERM:\n{cls.server.said()}")

    # ---- checking one answer

    def check(self, path: str, method: str, answer: tuple[int, dict, bytes], row: str | None = None):
        """Checks an answer against the document's response for its status;
        returns the body, parsed when it is JSON."""
        status, headers, body = answer
        operation = self.document["paths"][path][method]
        responses = operation["responses"]
        self.assertIn(str(status), responses, f"{method.upper()} {path}: undocumented status {status}: {body[:300]!r}")
        self.seen.add((path, method, str(status)))
        response = responses[str(status)]
        if "$ref" in response:
            response = resolve(self.document, response["$ref"])
        for name in response.get("headers", {}):
            self.assertIn(name.lower(), headers, f"{method.upper()} {path} {status}")
        if method == "head":
            self.assertEqual(body, b"")
            return None
        content = response["content"]
        media = headers.get("content-type", "").split(";")[0].strip()
        self.assertIn(media, content, f"{method.upper()} {path} {status}: Content-Type {headers.get('content-type')}")
        schema = content[media]["schema"]
        text = body.decode("utf-8")
        if media == "application/json":
            value = json.loads(text)
            self.assertEqual(self.validator.errors(schema, value), [], f"{method.upper()} {path} {status}")
            return value
        self.assertEqual(schema.get("type"), "string")
        if media == "application/x-ndjson":
            rows = [json.loads(line) for line in text.splitlines()]
            for value in rows:
                self.assertEqual(self.validator.named(row, value), [], f"{method.upper()} {path} {status}")
            return rows
        if media == "text/csv":
            header = text.splitlines()[0].split(",")
            schema = self.document["components"]["schemas"][row]
            self.assertEqual(header, schema["required"], "the CSV header is the rows' fields, in order")
        return text

    def wait_for_no_upload(self) -> None:
        """Waits until the server takes an upload again: an upload's place is
        given back once its grouping has ended, which may be after its answer
        was read or its connection closed. The probe's unknown parameter is
        refused after the place is taken, and the place given back at once."""
        deadline = time.monotonic() + 10
        while self.server.request("POST", "/v1/group/batch?probe", b"x")[0] == 503 and time.monotonic() < deadline:
            time.sleep(0.05)

    def post_json(self, path: str, body, **headers) -> tuple[int, dict, bytes]:
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        return self.server.request("POST", path, data, {"Content-Type": "application/json", **headers})

    # ---- the operations

    def test_get_and_head_of_every_get_path(self):
        for path, item in self.document["paths"].items():
            if "get" not in item:
                continue
            with self.subTest(path=path):
                got = self.server.request("GET", path)
                value = self.check(path, "get", got)
                head = self.server.request("HEAD", path)
                self.check(path, "head", head)
                if path != "/metrics":   # which counts itself between the two
                    self.assertEqual(head[1]["content-length"], str(len(got[2])))
                self.assertEqual(head[1]["content-type"], got[1]["content-type"])
                # A body where none is taken.
                self.check(path, "get", self.server.request("GET", path, b"x"))
                self.check(path, "head", self.server.request("HEAD", path, b"x"))
                if path == "/openapi.json":
                    self.assertEqual(value, self.document, "the server serves docs/openapi.json as built")
                if path == "/metrics":
                    for line in value.splitlines():
                        self.assertRegex(line, r"^(# (HELP|TYPE) rehabcmg_\w+ .+|rehabcmg_\w+(\{[^}]*\})? [0-9.e+-]+)$")

    def test_the_token_is_asked_for_exactly_where_the_document_says(self):
        for path, item in self.document["paths"].items():
            for method, op in item.items():
                with self.subTest(path=path, method=method):
                    body = b'{"records":[]}' if method == "post" else None
                    status, headers, data = answer = self.server.request(
                        method.upper(), path, body, {"Content-Type": "application/json"} if body else {}, token=False)
                    if op["security"]:
                        self.assertEqual(status, 401)
                        self.assertEqual(headers["www-authenticate"], "Bearer")
                        self.check(path, method, answer)
                        wrong = self.server.request(method.upper(), path, body, {"Authorization": "Bearer " + "x" * 27})
                        self.assertEqual(wrong[0], 401)
                    else:
                        self.assertNotEqual(status, 401, data)

    def test_group_explain_and_check_each_form(self):
        ex = self.example
        forms = {
            "records": {"records": [ex["record"], "short"]},
            "xml": {"xml": [ex["xml"], "<not xml"]},
            "assessments": {"assessments": [ex["items"], {"r40": "20191115", "R21A": "01.1", "R6": 19500302,
                                                          "H0350": None, "GG0130A1": True}, {"R40": {"a": 1}}]},
        }
        fields = {"/v1/group": set(), "/v1/explain": {"tier_rule", "tier_row", "tier_codes", "cmg_table", "cmg_row"},
                  "/v1/check": {"warnings"}}
        for path, extra in fields.items():
            for form, body in forms.items():
                for normalize in (False, True):
                    with self.subTest(path=path, form=form, normalize_codes=normalize):
                        sent = dict(body, normalize_codes=True) if normalize else body
                        results = self.check(path, "post", self.post_json(path, sent))["results"]
                        self.assertEqual(len(results), len(body[form]))
                        self.assertEqual(results[0]["return_code"], 0, results[0])
                        self.assertEqual([r["line"] for r in results], list(range(1, len(results) + 1)))
                        if form != "records":   # a record is always read, if not always grouped
                            self.assertIn(99, [r["return_code"] for r in results])
                        for r in results:
                            self.assertEqual(r["source"], form)
                            wanted = set(self.document["components"]["schemas"]["GroupRow"]["required"]) | extra
                            if normalize:
                                wanted.add("warnings")
                            if form == "assessments":
                                wanted.add("item_warnings")
                            self.assertEqual(set(r), wanted)
        near = self.check("/v1/check", "post", self.post_json("/v1/check", forms["assessments"]))["results"][1]
        self.assertEqual(len(near["item_warnings"]), 1, near)

    def test_json_requests_refused(self):
        big = {"records": ["x" * 70000]}
        cases = [
            (b"not json", {}, 400),
            (b"[]", {}, 400),
            (b"{}", {}, 400),
            (b'{"records": [], "xml": []}', {}, 400),
            (b'{"records": "x"}', {}, 400),
            (b'{"records": [1]}', {}, 400),
            (b'{"records": [], "normalize_codes": "yes"}', {}, 400),
            (b'{"record": []}', {}, 400),
            (b'{"records": []}', {"Content-Type": "text/plain"}, 415),
            (json.dumps(big).encode(), {}, 413),
        ]
        for path in ("/v1/group", "/v1/explain", "/v1/check"):
            for body, headers, status in cases:
                with self.subTest(path=path, body=body[:40], status=status):
                    answer = self.post_json(path, body, **headers)
                    self.assertEqual(answer[0], status, answer[2])
                    self.check(path, "post", answer)
        # An empty array is no error: no rows.
        self.assertEqual(self.check("/v1/group", "post", self.post_json("/v1/group", {"records": []})), {"results": []})

    def test_a_body_too_slow_is_408(self):
        for path in ("/v1/group", "/v1/explain", "/v1/check", "/v1/group/batch", "/v1/report"):
            with self.subTest(path=path):
                head = (f"POST {path} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {TOKEN}\r\n"
                        "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{").encode()
                answer = raw_status(self.server.raw(head))
                self.assertEqual(answer[0], 408, answer[2])
                self.wait_for_no_upload()
                self.check(path, "post", answer)

    def test_uploads(self):
        records = (REPO / "examples" / "assessments.txt").read_bytes()
        table = (REPO / "examples" / "assessments.csv").read_bytes()
        xml = self.example["xml"].encode()
        batch = "/v1/group/batch"
        cases = [
            # query, body, status, row schema (for CSV and JSON Lines)
            ("", records, 200, "GroupRow"),
            ("?format=jsonl", records, 200, "GroupRow"),
            ("?format=jsonl&explain", records, 200, "ExplainRow"),
            ("?format=csv&explain=1", records, 200, "ExplainRow"),
            ("?format=jsonl&check=true", records, 200, "CheckRow"),
            ("?format=jsonl&normalize_codes=1&explain=0", records, 200, "CheckRow"),
            ("?input=table&format=jsonl", table, 200, "GroupRow"),
            ("?input=table&delimiter=%3B&format=jsonl", table.replace(b",", b";"), 200, "GroupRow"),
            ("?input=xml&format=jsonl", xml, 200, "GroupRow"),
            ("?input=csv", records, 400, None),
            ("?format=xml", records, 400, None),
            ("?explain=maybe", records, 400, None),
            ("?min_cell=3", records, 400, None),
            ("?%zz", records, 400, None),
            ("?input=table", b"a,b\n1,2\n", 422, None),
            ("", records * 5, 413, None),
        ]
        for query, body, status, row in cases:
            with self.subTest(query=query, status=status):
                self.wait_for_no_upload()
                answer = self.server.request("POST", batch + query, body)
                self.assertEqual(answer[0], status, answer[2][:300])
                value = self.check(batch, "post", answer, row)
                if status == 200 and isinstance(value, list):
                    self.assertEqual({r["source"] for r in value}, {"-"})
        # Kept columns come after line, the rest of the row as documented.
        self.wait_for_no_upload()
        answer = self.server.request("POST", batch + "?input=table&format=jsonl&keep=stay_id", table)
        self.assertEqual(answer[0], 200, answer[2][:300])
        for line in answer[2].decode().splitlines():
            row = json.loads(line)
            self.assertEqual(list(row)[:3], ["source", "line", "stay_id"])
            del row["stay_id"]
            self.assertEqual(self.validator.named("GroupRow", row), [])
        report = "/v1/report"
        cases = [
            ("", records, 200, "text/html"),
            ("?format=html&title=Ward%203&min_cell=1", records, 200, "text/html"),
            ("?format=json&check", records, 200, "application/json"),
            ("?input=table&format=json&normalize_codes=true", table, 200, "application/json"),
            ("?format=pdf", records, 400, None),
            ("?keep=R40", records, 400, None),
            ("?min_cell=x", records, 400, None),
            ("?input=table", b"a,b\n1,2\n", 422, None),
            ("", records * 5, 413, None),
        ]
        for query, body, status, media in cases:
            with self.subTest(query=query, status=status):
                self.wait_for_no_upload()
                answer = self.server.request("POST", report + query, body)
                self.assertEqual(answer[0], status, answer[2][:300])
                self.check(report, "post", answer)
                if media:
                    self.assertEqual(answer[1]["content-type"].split(";")[0], media)

    def test_a_second_upload_while_one_is_grouped_is_503(self):
        # One upload held open (its body not all sent), the server taking one
        # at a time.
        self.wait_for_no_upload()
        held = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        try:
            held.sendall((f"POST /v1/group/batch HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer {TOKEN}\r\n"
                          "Content-Length: 50000\r\n\r\n").encode() + b"IRF-PAI" * 10)
            time.sleep(0.3)
            for path in ("/v1/group/batch", "/v1/report"):
                with self.subTest(path=path):
                    answer = self.server.request("POST", path, b"x")
                    self.assertEqual(answer[0], 503, answer[2])
                    self.check(path, "post", answer)
        finally:
            held.close()
        self.wait_for_no_upload()

    def test_paths_and_methods(self):
        documented = self.document["paths"]
        for path, item in documented.items():
            methods = {m.upper() for m in item}
            for method in ("GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"):
                if method in methods:
                    continue
                with self.subTest(path=path, method=method):
                    status, headers, body = self.server.request(method, path)
                    self.assertEqual(status, 405, body)
                    self.assertEqual(set(headers["allow"].split(", ")), methods)
                    if method != "HEAD":
                        self.assertEqual(self.validator.named("Error", json.loads(body)), [])
        for path in ("/v1", "/v1/", "/v2/group", "/healthz/", "/index.html", "/V1/version", "/v1/group/batch/x",
                     "/openapi.yaml", "/favicon.ico", "//v1/version", "/v1/report/"):
            with self.subTest(path=path):
                self.assertNotIn(path, documented)
                for method in ("GET", "POST"):
                    status, _, body = self.server.request(method, path)
                    self.assertEqual(status, 404, body)
                    self.assertEqual(self.validator.named("Error", json.loads(body)), [])
        # The query is no part of the path.
        self.assertEqual(self.server.request("GET", "/healthz?x=1")[0], 200)

    def test_every_route_of_the_server_is_documented(self):
        # The server's table of routes: each path with the methods it takes.
        source = (REPO / "cli" / "serve" / "routes.cc").read_text(encoding="utf-8")
        routes = dict(re.findall(r'\{"(/[^"]*)", \{Route::\w+, "([A-Z, ]+)"', source))
        self.assertGreater(len(routes), 10, "the table of routes was not found in routes.cc")
        documented = {path: {m.upper() for m in item} for path, item in self.document["paths"].items()}
        self.assertEqual({path: set(methods.split(", ")) for path, methods in routes.items()}, documented)

    def test_a_header_too_large_is_431_from_any_path(self):
        status, _, body = self.server.request("GET", "/healthz", headers={"X-Large": "a" * 20000})
        self.assertEqual(status, 431)
        self.assertEqual(self.validator.named("Error", json.loads(body)), [])

    def test_zz_every_documented_answer_was_seen(self):
        # Named to run last of this class (unittest runs a class's tests in
        # the order of their names).
        documented = {(path, method, status) for path, item in self.document["paths"].items()
                      for method, op in item.items() for status in op["responses"]}
        self.assertEqual(sorted(documented - self.seen - UNPROVOKED), [])


class OtherServers(unittest.TestCase):
    """What the document says of servers started otherwise."""

    def serve(self, *options: str) -> Server:
        server = Server(*options)
        self.addCleanup(server.kill)
        return server

    def test_without_a_token_nothing_asks_for_one(self):
        server = self.serve()
        for path in ("/metrics", "/v1/version"):
            self.assertEqual(server.request("GET", path, token=False)[0], 200)
        self.assertEqual(server.stop(), 0)

    def test_a_connection_over_the_limit_is_503_with_retry_after(self):
        server = self.serve("--max-connections", "1")
        response = load_document()["components"]["responses"]["TooManyConnections"]
        with socket.create_connection(("127.0.0.1", server.port), timeout=30):
            time.sleep(0.2)   # accepted and counted
            status, headers, body = raw_status(server.raw(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"))
        self.assertEqual(status, 503)
        for name in response["headers"]:
            self.assertIn(name.lower(), headers)
        self.assertIn(headers["content-type"], response["content"])
        self.assertEqual(Validator(load_document()).named("Error", json.loads(body)), [])
        self.assertEqual(server.stop(), 0)

    def test_cors_preflight_only_from_the_origin_given(self):
        server = self.serve("--cors-origin", "https://intranet.example")
        good = {"Origin": "https://intranet.example", "Access-Control-Request-Method": "POST"}
        status, headers, _ = server.request("OPTIONS", "/v1/group", headers=good)
        self.assertEqual(status, 204)
        self.assertEqual(headers["access-control-allow-origin"], "https://intranet.example")
        self.assertEqual(server.request("OPTIONS", "/v1/group",
                                        headers=dict(good, Origin="https://elsewhere.example"))[0], 405)
        self.assertEqual(server.request("OPTIONS", "/v1/group")[0], 405)
        self.assertEqual(server.stop(), 0)


def main() -> None:
    global REHABCMG
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rehabcmg", required=True, help="the rehabcmg command to start")
    args, rest = parser.parse_known_args()
    REHABCMG = str(Path(args.rehabcmg).resolve())
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
