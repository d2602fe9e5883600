"""`rehabcmg serve` keeps answering, and answering right, under load on
loopback: several keep-alive clients at once, a thousand idle connections and
two that send their request a byte a second, an upload of 100,000 records, and
rounds of mixed requests whose memory must not keep growing. Nothing here
measures speed (bench/serve_load.sh does); every wait is bounded.

Environment: REHABCMG (the command), REHABCMG_WRITE_RECORDS (writes N
generated records: COUNT FILE).
"""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from load_clients import (HOST, IdleConnections, Server, SlowClient,  # noqa: E402
                          raise_file_limit, upload)

REHABCMG = os.environ.get("REHABCMG", "rehabcmg")
WRITE_RECORDS = os.environ.get("REHABCMG_WRITE_RECORDS", "write_records")
REQUEST_TIMEOUT = 3  # --request-timeout of the servers started here
IDLE = 1000


def metric(port, name):
    """The value of one line of /metrics, by its full name and labels."""
    with urllib.request.urlopen(f"http://{HOST}:{port}/metrics", timeout=10) as answer:
        for line in answer.read().decode().splitlines():
            if line.startswith(name + " "):
                return float(line.split()[-1])
    raise KeyError(name)


def group_body(record):
    return json.dumps({"records": [record]})


def without_place(row):
    """A row without the columns that say where the assessment came from."""
    return {name: value for name, value in row.items() if name not in ("source", "line")}


class ServeUnderLoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="serve_load_")
        cls.records_file = os.path.join(cls.folder.name, "records.txt")
        subprocess.run([WRITE_RECORDS, "1000", cls.records_file], check=True)
        with open(cls.records_file) as records:
            cls.records = records.read().splitlines()
        # What the command makes of each record, the rows the service must give.
        rows = subprocess.run([REHABCMG, "group", "-q", "--format", "jsonl", cls.records_file],
                              check=True, capture_output=True, text=True).stdout.splitlines()
        cls.expected = [without_place(json.loads(row)) for row in rows]
        assert len(cls.expected) == len(cls.records) == 1000

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def ask_group(self, connection, index):
        """POST /v1/group of record `index` on `connection`; its one result."""
        connection.request("POST", "/v1/group", body=group_body(self.records[index]),
                           headers={"Content-Type": "application/json"})
        answer = connection.getresponse()
        body = answer.read()
        self.assertEqual(answer.status, 200, body)
        results = json.loads(body)["results"]
        self.assertEqual(len(results), 1)
        return without_place(results[0])

    def test_keep_alive_clients_at_once_are_all_answered_right_on_their_own_connections(self):
        with Server(REHABCMG, "--request-timeout", str(REQUEST_TIMEOUT)) as server:
            opened_before = metric(server.port, "rehabcmg_http_connections_total")
            clients, seconds = 8, 3.0
            answered = [0] * clients
            wrong = []

            def client(number):
                connection = http.client.HTTPConnection(HOST, server.port, timeout=10)
                try:
                    stop = time.monotonic() + seconds
                    index = number * 37
                    while time.monotonic() < stop:
                        index = (index + 1) % len(self.records)
                        got = self.ask_group(connection, index)
                        if got != self.expected[index]:
                            wrong.append((index, got))
                        answered[number] += 1
                except Exception as error:  # the thread's failure, said by the test
                    wrong.append(("failed", repr(error)))
                finally:
                    connection.close()

            threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(seconds + 30)
            self.assertEqual(wrong, [])
            self.assertTrue(all(count > 0 for count in answered), answered)
            # Every request of a client went over its one connection.
            opened = metric(server.port, "rehabcmg_http_connections_total") - opened_before
            self.assertEqual(opened, clients + 1)  # and the first /metrics
            self.assertEqual(metric(server.port, 'rehabcmg_http_requests_total{route="/v1/group",status="200"}'),
                             sum(answered))
            self.assertEqual(server.stop(), 0)

    def test_idle_connections_and_slow_clients_do_not_keep_others_waiting(self):
        if raise_file_limit(IDLE + 100) < IDLE + 100:
            self.skipTest(f"this process may not open {IDLE + 100} files (ulimit -n)")
        with Server(REHABCMG, "--request-timeout", str(REQUEST_TIMEOUT)) as server:
            idle = IdleConnections(server.port, IDLE)
            try:
                # One sends its request's head a byte a second, the other its
                # JSON body after a head sent at once.
                slow_ones = [SlowClient(server.port, interval=1.0, give_up=REQUEST_TIMEOUT + 30, head_at_once=at_once)
                             for at_once in (False, True)]
                for slow in slow_ones:
                    slow.start()
                # Others are answered, right, while the slow one is waited for:
                # on one kept connection and on a new connection each time.
                kept = http.client.HTTPConnection(HOST, server.port, timeout=10)
                answered, slowest, index = 0, 0.0, 0
                while any(slow.is_alive() for slow in slow_ones) or answered < 20:
                    index = (index + 1) % len(self.records)
                    fresh = http.client.HTTPConnection(HOST, server.port, timeout=10)
                    for connection in (kept, fresh):
                        started = time.monotonic()
                        self.assertEqual(self.ask_group(connection, index), self.expected[index])
                        slowest = max(slowest, time.monotonic() - started)
                        answered += 1
                    fresh.close()
                    self.assertLess(answered, 100000, "the slow clients are never answered")
                    if answered == 2:
                        self.assertGreaterEqual(metric(server.port, "rehabcmg_http_connections"), IDLE + 3)
                kept.close()
                # A generous bound: a request that waited behind the slow ones
                # or the idle ones would have waited seconds.
                self.assertLess(slowest, 2.0)
                for slow in slow_ones:
                    slow.join(REQUEST_TIMEOUT + 35)
                    with self.subTest(head_at_once=slow.head_at_once):
                        self.assertEqual(slow.status, 408, slow.body)
                        self.assertIn(b"--request-timeout", slow.body)
                        self.assertGreaterEqual(slow.seconds, REQUEST_TIMEOUT)
                        self.assertLess(slow.seconds, REQUEST_TIMEOUT + 10)
                self.assertEqual(metric(server.port, 'rehabcmg_refused_total{limit="request_time"}'), 2)
                # The idle connections are all still there and answered.
                self.assertEqual(idle.still_open(), IDLE)
            finally:
                idle.close()
            self.assertEqual(server.stop(), 0)

    def test_upload_of_100000_records_gives_the_commands_rows(self):
        records = os.path.join(self.folder.name, "upload.txt")
        subprocess.run([WRITE_RECORDS, "100000", records], check=True)
        try:
            with open(records, "rb") as body:
                command = subprocess.run([REHABCMG, "group", "-q", "-"], stdin=body, check=True,
                                         capture_output=True).stdout
            self.assertEqual(command.count(b"\n"), 100001)
            with Server(REHABCMG) as server:
                status, rows = upload(server.port, records)
                self.assertEqual(status, 200, rows[:300])
                self.assertEqual(rows.count(b"\n"), 100001)
                self.assertTrue(rows == command, "the rows served differ from the command's")
                self.assertEqual(server.stop(), 0)
        finally:
            os.remove(records)

    def test_memory_does_not_keep_growing_over_rounds_of_mixed_requests(self):
        if os.environ.get("REHABCMG_SANITIZED") == "1":
            self.skipTest("a sanitizer build keeps freed memory in quarantine")
        batch = self.records_file  # 1,000 records
        with open(batch, "rb") as body:
            expected_rows = subprocess.run([REHABCMG, "group", "-q", "-"], stdin=body, check=True,
                                           capture_output=True).stdout
        with Server(REHABCMG) as server:
            rss = []
            for _ in range(8):
                # 20 new connections of 20 requests each, and an upload.
                for number in range(20):
                    connection = http.client.HTTPConnection(HOST, server.port, timeout=10)
                    for i in range(20):
                        index = (number * 20 + i) % len(self.records)
                        if i % 4 == 3:
                            connection.request("GET", "/v1/items")
                        else:
                            path = ("/v1/group", "/v1/explain", "/v1/check")[i % 4]
                            connection.request("POST", path, body=group_body(self.records[index]),
                                               headers={"Content-Type": "application/json"})
                        answer = connection.getresponse()
                        body = answer.read()
                        self.assertEqual(answer.status, 200, body)
                    connection.close()
                status, rows = upload(server.port, batch)
                self.assertEqual((status, rows), (200, expected_rows))
                rss.append(server.status("VmRSS"))
            print(f"RSS after each round, KiB: {rss}", file=sys.stderr)
            # After the first rounds have warmed it up, the memory may move a
            # little but not climb round after round.
            settled = max(rss[:3])
            self.assertLessEqual(max(rss[3:]), settled * 1.25 + 8 * 1024,
                                 f"RSS by round, KiB: {rss}")
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
