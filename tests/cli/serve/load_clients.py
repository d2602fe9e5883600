"""Clients that put `rehabcmg serve` under load, on loopback only: the server
started on a free port, connections held idle, a client that sends its request
a byte at a time, and the server's memory read from /proc.

test_load.py uses them; bench/serve_load.sh runs `hold` from the command line:

    python3 load_clients.py hold --port PORT [--idle N] [--slow-interval S] --seconds S

opens N idle keep-alive connections and one slow client, prints "ready",
holds them for the given seconds (and until the slow client has its answer or
gives up), then prints what became of them, one `name: value` a line.
"""

import argparse
import http.client
import os
import re
import resource
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"


def raise_file_limit(wanted):
    """Lets this process open `wanted` descriptors, as far as its hard limit
    allows; returns the soft limit now in force."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft != resource.RLIM_INFINITY and soft < wanted:
        soft = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


class Server:
    """`rehabcmg serve --port 0 -q ARGS...`, its port read from what it says on
    standard error; stopped with SIGTERM by stop() (or on leaving a `with`)."""

    def __init__(self, rehabcmg, *args, start_seconds=20):
        self._said = tempfile.TemporaryFile(mode="w+b")
        self.process = subprocess.Popen([rehabcmg, "serve", "--port", "0", "-q", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._said)
        self.port = None
        give_up = time.monotonic() + start_seconds
        while self.port is None:
            found = re.search(rb"serving on http://127\.0\.0\.1:(\d+)/", self.said_bytes())
            if found:
                self.port = int(found.group(1))
            elif self.process.poll() is not None or time.monotonic() > give_up:
                self.stop()
                raise RuntimeError("the server did not start: " + self.said())
            else:
                time.sleep(0.02)

    def said_bytes(self):
        self._said.seek(0)
        return self._said.read()

    def said(self):
        return self.said_bytes().decode("utf-8", "replace")

    def status(self, field):
        """A field of /proc/PID/status in KiB (VmRSS, VmHWM) or as a count (Threads)."""
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise KeyError(field)

    def open_descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def stop(self, seconds=20):
        """SIGTERM, then the exit status (None when it had to be killed)."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(seconds)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return None
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self._said.close()


def read_answer(sock, deadline):
    """One HTTP/1.1 answer with a Content-Length (or ended by closing) read
    from `sock`: (status, head fields lower-cased, body); status 0 when the
    connection closed before a status line."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = _receive(sock, deadline)
        if not chunk:
            return 0, {}, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    if "content-length" in fields:
        length = int(fields["content-length"])
        while len(body) < length:
            chunk = _receive(sock, deadline)
            if not chunk:
                break
            body += chunk
    else:
        while True:
            chunk = _receive(sock, deadline)
            if not chunk:
                break
            body += chunk
    return status, fields, body


def _receive(sock, deadline):
    left = deadline - time.monotonic()
    if left <= 0:
        raise TimeoutError("no answer in time")
    sock.settimeout(left)
    try:
        return sock.recv(1 << 16)
    except ConnectionResetError:
        return b""


HEALTH_REQUEST = f"GET /healthz HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode()


class IdleConnections:
    """`count` connections, each answered one GET /healthz and then left
    waiting, kept alive."""

    def __init__(self, port, count, seconds=30):
        self.sockets = []
        deadline = time.monotonic() + seconds
        try:
            for _ in range(count):
                sock = socket.create_connection((HOST, port), timeout=seconds)
                self.sockets.append(sock)
                sock.sendall(HEALTH_REQUEST)
            for sock in self.sockets:
                status, fields, _ = read_answer(sock, deadline)
                if status != 200 or fields.get("connection", "").lower() == "close":
                    raise RuntimeError(f"an idle connection's first request was answered {status}, {fields}")
        except BaseException:
            self.close()
            raise

    def still_open(self, seconds=30):
        """How many of the connections answer one more GET /healthz with 200
        (each is asked; the answers are read afterwards)."""
        deadline = time.monotonic() + seconds
        asked = []
        for sock in self.sockets:
            try:
                sock.sendall(HEALTH_REQUEST)
                asked.append(sock)
            except OSError:
                pass
        answered = 0
        for sock in asked:
            try:
                status, _, _ = read_answer(sock, deadline)
            except OSError:
                continue
            answered += status == 200
        return answered

    def close(self):
        for sock in self.sockets:
            sock.close()
        self.sockets = []


def slow_request():
    """A whole, valid POST /v1/group request, to be sent a byte at a time."""
    body = b'{"records":["' + b"0" * 1615 + b'"]}'
    return (f"POST /v1/group HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


class SlowClient(threading.Thread):
    """Sends slow_request() one byte every `interval` seconds (its head at
    once first, with `head_at_once`) until the server answers or closes, or
    `give_up` seconds pass. Afterwards: `status` (0 when closed without an
    answer, None when nothing came), `seconds` from the first byte sent to the
    answer, `bytes_sent`."""

    def __init__(self, port, interval=1.0, give_up=120.0, head_at_once=False):
        super().__init__(daemon=True)
        self.sock = socket.create_connection((HOST, port), timeout=10)
        self.interval, self.give_up, self.head_at_once = interval, give_up, head_at_once
        self.status, self.seconds, self.bytes_sent, self.body = None, None, 0, b""

    def run(self):
        request = slow_request()
        started = time.monotonic()
        try:
            if self.head_at_once:
                head = request.index(b"\r\n\r\n") + 4
                self.sock.sendall(request[:head])
                self.bytes_sent = head
            while self.bytes_sent < len(request) and time.monotonic() - started < self.give_up:
                readable, _, _ = select.select([self.sock], [], [], 0 if self.bytes_sent == 0 else self.interval)
                if readable:
                    break
                try:
                    self.sock.sendall(request[self.bytes_sent:self.bytes_sent + 1])
                except OSError:
                    break
                self.bytes_sent += 1
            self.status, _, self.body = read_answer(self.sock, started + self.give_up + 5)
            self.seconds = time.monotonic() - started
        except (OSError, TimeoutError):
            self.seconds = time.monotonic() - started
        finally:
            self.sock.close()


def upload(port, path, target="/v1/group/batch", seconds=600):
    """POSTs the file at `path` as the body of `target`, sending it while the
    answer is read (a streamed answer may start before the body has all gone):
    (status, answer body)."""
    sock = socket.create_connection((HOST, port), timeout=seconds)
    size = os.path.getsize(path)
    failure = []

    def send():
        try:
            sock.sendall((f"POST {target} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: text/plain\r\n"
                          f"Content-Length: {size}\r\n\r\n").encode())
            with open(path, "rb") as body:
                while block := body.read(1 << 18):
                    sock.sendall(block)
        except OSError as error:
            failure.append(error)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    try:
        answer = http.client.HTTPResponse(sock)
        answer.begin()
        body = answer.read()
        sender.join(seconds)
        if failure and answer.status == 200:
            raise RuntimeError(f"the server stopped reading the body: {failure[0]}")
        return answer.status, body
    finally:
        sock.close()


def hold(arguments):
    raise_file_limit(arguments.idle + 64)
    idle = IdleConnections(arguments.port, arguments.idle)
    slow = SlowClient(arguments.port, arguments.slow_interval, give_up=arguments.seconds + 120)
    slow.start()
    print("ready", flush=True)
    time.sleep(arguments.seconds)
    slow.join()
    still = idle.still_open()
    idle.close()
    print(f"idle_opened: {arguments.idle}")
    print(f"idle_still_open: {still}")
    print(f"slow_status: {slow.status}")
    print(f"slow_seconds: {slow.seconds:.1f}")
    print(f"slow_bytes_sent: {slow.bytes_sent}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    holding = commands.add_parser("hold", help="hold idle connections and a slow client open")
    holding.add_argument("--port", type=int, required=True)
    holding.add_argument("--idle", type=int, default=1000)
    holding.add_argument("--slow-interval", type=float, default=1.0)
    holding.add_argument("--seconds", type=float, required=True)
    arguments = parser.parse_args()
    return hold(arguments)


if __name__ == "__main__":
    sys.exit(main())
