"""A `rehabcmg serve` process on loopback, and a small HTTP/1.1 client over
plain sockets: the tests need what http.client hides (pipelined requests,
bytes sent slowly, chunked bodies, answers read as the server sends them).

Every server is stopped by the test that started it, through addCleanup, so
that a failing test leaves no process behind."""

import os
import re
import signal
import socket
import subprocess
import threading
import time

COMMAND = os.environ.get("REHABCMG", "")
EXAMPLES = os.environ.get("REHABCMG_EXAMPLES", "")
RECORD_WRITER = os.environ.get("REHABCMG_RECORD_WRITER", "")

# Long enough for a loaded machine, short enough that a hung server fails the
# test rather than the whole run.
WAIT = 30.0


class Server:
    """`rehabcmg serve --port 0 ARGS...`, its standard error kept."""

    def __init__(self, *args, start=True):
        self.args = [COMMAND, "serve", "--port", "0", *args]
        self.port = None
        self.process = None
        self._lines = []
        self._lock = threading.Lock()
        self._reader = None
        if start:
            self.start()

    def start(self):
        self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            with self._lock:
                for line in self._lines:
                    found = re.match(r"rehabcmg: serving on http://127\.0\.0\.1:(\d+)/$", line)
                    if found:
                        self.port = int(found.group(1))
                        return self
            if self.process.poll() is not None:
                self._reader.join(WAIT)
                raise RuntimeError("the server ended with %d before serving: %s" %
                                   (self.process.returncode, self.stderr()))
            time.sleep(0.02)
        self.kill()
        raise RuntimeError("the server did not say where it serves: " + self.stderr())

    def _read_stderr(self):
        for raw in self.process.stderr:
            with self._lock:
                self._lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def stderr(self):
        with self._lock:
            return "\n".join(self._lines)

    def wait_for_log(self, pattern, timeout=WAIT):
        """Waits for a line of standard error matching `pattern`; the line, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                for line in self._lines:
                    if re.search(pattern, line):
                        return line
            time.sleep(0.02)
        return None

    def terminate(self):
        """SIGTERM; returns the exit status."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(WAIT)
        finally:
            self.kill()
        return status

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(WAIT)
        if self.process is not None:
            if self._reader is not None:
                self._reader.join(WAIT)
            self.process.stdout.close()
            self.process.stderr.close()

    def peak_memory_kib(self):
        """VmHWM of the server process, in KiB."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM in /proc/PID/status")

    def connect(self, timeout=WAIT):
        return Connection(self.port, timeout)

    def request(self, method, path, body=b"", headers=None, timeout=WAIT):
        """One request on a connection of its own."""
        with self.connect(timeout) as connection:
            connection.send_request(method, path, body, headers)
            return connection.read_response(head_only=method == "HEAD")


def started(test, *args):
    """A server stopped (killed if need be) when `test` ends."""
    server = Server(*args)
    test.addCleanup(server.kill)
    return server


class Response:
    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers  # names in lower case; a name given twice keeps its values in order
        self.body = body

    def header(self, name, default=None):
        values = self.headers.get(name.lower())
        return values[-1] if values else default

    def json(self):
        import json
        return json.loads(self.body)

    def __repr__(self):
        return "Response(%d, %r, %r)" % (self.status, self.headers, self.body[:300])


class ConnectionClosed(Exception):
    pass


class Connection:
    """A client connection: requests written as given, answers read one at a time."""

    def __init__(self, port, timeout=WAIT):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def send_request(self, method, path, body=b"", headers=None, chunked=False):
        self.send(request_bytes(method, path, body, headers, chunked))

    def _fill(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise ConnectionClosed("the server closed the connection")
        self.buffer += data

    def _line(self):
        while b"\r\n" not in self.buffer:
            self._fill()
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def _exactly(self, n):
        while len(self.buffer) < n:
            self._fill()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_head(self):
        """The status line and header fields of the next answer (a 100 Continue included)."""
        status_line = self._line().decode("latin-1")
        version, status, reason = (status_line.split(" ", 2) + [""])[:3]
        if not version.startswith("HTTP/1."):
            raise ValueError("not an HTTP answer: %r" % status_line)
        headers = {}
        while True:
            line = self._line()
            if not line:
                break
            name, _, value = line.decode("latin-1").partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        return int(status), reason, headers

    def read_chunks(self, on_part=None):
        """A chunked body; each part handed to `on_part` as it comes when given."""
        parts = []
        while True:
            size = int(self._line().split(b";")[0], 16)
            if size == 0:
                while self._line():
                    pass
                break
            data = self._exactly(size)
            if self._exactly(2) != b"\r\n":
                raise ValueError("a chunk does not end in CRLF")
            if on_part is not None:
                on_part(data)
            else:
                parts.append(data)
        return b"".join(parts)

    def read_response(self, head_only=False, on_part=None, skip_continue=True):
        while True:
            status, reason, headers = self.read_head()
            if status != 100 or not skip_continue:
                break
        if head_only or status in (204, 304) or 100 <= status < 200:
            body = b""
        elif "chunked" in ",".join(headers.get("transfer-encoding", [])).lower():
            body = self.read_chunks(on_part)
        elif "content-length" in headers:
            body = self._exactly(int(headers["content-length"][-1]))
        else:
            body = self.read_to_end()
        return Response(status, reason, headers, body)

    def read_to_end(self):
        while True:
            try:
                self._fill()
            except ConnectionClosed:
                break
        data, self.buffer = self.buffer, b""
        return data

    def closed_by_server(self, timeout=WAIT):
        """True when the server closes the connection (end of stream or reset) within `timeout`."""
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(1 << 16)
                if not data:
                    return True
                self.buffer += data
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False


def request_bytes(method, path, body=b"", headers=None, chunked=False):
    headers = dict(headers or {})
    lines = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1"]
    names = {name.lower() for name in headers}
    if chunked:
        if "transfer-encoding" not in names:
            lines.append("Transfer-Encoding: chunked")
    elif (body or method in ("POST", "PUT")) and "content-length" not in names:
        lines.append("Content-Length: %d" % len(body))
    for name, value in headers.items():
        lines.append("%s: %s" % (name, value))
    head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
    if chunked:
        return head + chunk(body) + b"0\r\n\r\n" if body else head + b"0\r\n\r\n"
    return head + body


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


JSON = {"Content-Type": "application/json"}


def command(*args, stdin=None, input_bytes=None, check=True):
    """The command's standard output, as bytes."""
    done = subprocess.run([COMMAND, *args], input=input_bytes, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=300)
    if check and done.returncode != 0:
        raise RuntimeError("rehabcmg %s ended with %d: %s" % (" ".join(args), done.returncode,
                                                               done.stderr.decode("utf-8", "replace")))
    return done.stdout


def example(name):
    return os.path.join(EXAMPLES, name)
