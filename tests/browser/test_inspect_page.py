"""inspect_page.mjs against small pages that each hold one fault it must
report: a console error, a request to another host, a chart drawn or empty, a
table read back exactly, a page too wide for a phone; and its usage errors,
pages that do not load, and pages that never finish."""
import contextlib
import functools
import http.server
import os
import socket
import struct
import tempfile
import threading
import time
import unittest

from browser_page import inspect

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def fixture(name):
    return os.path.join(FIXTURES, name)


@contextlib.contextmanager
def served_fixtures():
    """The fixtures over HTTP on a free port of 127.0.0.1."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=FIXTURES)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()


class Messages(unittest.TestCase):
    def test_console_errors_and_page_errors_are_reported(self):
        run = inspect(fixture("console_error.html"))
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual([(m["type"], m["text"]) for m in run.report["console"]],
                         [("log", "started"), ("error", "chart data missing")])
        self.assertEqual([e["message"] for e in run.report["page_errors"]], ["undefinedFunction is not defined"])

    def test_a_clean_page_reports_nothing(self):
        run = inspect(fixture("fits.html"))
        self.assertEqual(run.status, 0, run.errors)
        for key in ("console", "page_errors", "blocked_requests", "failed_requests"):
            self.assertEqual(run.report[key], [], key)


class Requests(unittest.TestCase):
    EXTERNAL = [("https://images.example.com/logo.png", "image"), ("http://fonts.example.org/font.css", "stylesheet")]

    def blocked(self, run):
        return [(r["url"], r["resource_type"]) for r in run.report["blocked_requests"]]

    def test_requests_to_other_hosts_are_blocked_and_counted(self):
        run = inspect(fixture("external_image.html"))
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(self.blocked(run), self.EXTERNAL)
        self.assertEqual(run.report["failed_requests"], [])

    def test_a_page_of_this_machine_loads_and_its_requests_elsewhere_are_blocked(self):
        with served_fixtures() as base:
            run = inspect(f"{base}/external_image.html")
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(run.report["title"], "An image from another host")
        self.assertEqual(self.blocked(run), self.EXTERNAL)

    def test_a_missing_resource_is_a_failed_request(self):
        run = inspect(fixture("missing_image.html"))
        self.assertEqual(run.status, 0, run.errors)
        self.assertEqual(run.report["blocked_requests"], [])
        [failed] = run.report["failed_requests"]
        self.assertTrue(failed["url"].endswith("/no_such_chart.png"), failed)
        self.assertEqual(failed["failure"], "net::ERR_FILE_NOT_FOUND")
        with served_fixtures() as base:
            run = inspect(f"{base}/missing_image.html")
        self.assertEqual([(f["url"], f["failure"]) for f in run.report["failed_requests"]],
                         [(f"{base}/no_such_chart.png", "HTTP 404")])


class Figures(unittest.TestCase):
    def test_drawn_charts_are_told_from_empty_hidden_and_zero_sized_ones(self):
        run = inspect(fixture("svgs.html"))
        self.assertEqual(run.status, 0, run.errors)
        svgs = {svg["id"]: svg for svg in run.report["svgs"]}
        self.assertEqual({name: svg["drawn"] for name, svg in svgs.items()},
                         {"drawn": True, "empty": False, "hidden-bars": False, "zero-size": False})
        self.assertEqual((svgs["drawn"]["title"], svgs["drawn"]["description"], svgs["drawn"]["drawn_children"]),
                         ("Two bars", "Bars of 3 and 7.", 2))
        self.assertEqual(svgs["drawn"]["box"]["width"], 200)
        canvases = {canvas["id"]: canvas for canvas in run.report["canvases"]}
        self.assertEqual({name: (c["drawn"], c["painted_pixels"]) for name, c in canvases.items()},
                         {"painted": (True, 100), "blank": (False, 0)})


class Tables(unittest.TestCase):
    def test_tables_are_read_back_cell_by_cell_with_their_values(self):
        run = inspect(fixture("tables.html"))
        self.assertEqual(run.status, 0, run.errors)

        def th(text):
            return {"tag": "th", "text": text, "value": None}

        def td(text, value):
            return {"tag": "td", "text": text, "value": value}

        self.assertEqual(run.report["tables"], [
            {"id": "tiers-table", "caption": "Stays by tier", "headers": ["tier", "stays"], "rows": [
                [th("A"), td("1,234", "1234")],
                [th("B (one comorbidity)"), td("—", "")],
                [th("D"), td("0", "0")],
                [th("note"), td("no value", None)],
            ]},
            {"id": None, "caption": None, "headers": [], "rows": [[td("x", None), td("five", "5")]]},
        ])
        self.assertEqual(run.report["figures"], [{"where": "span#read", "text": "1,234 read", "value": "1234"}])
        self.assertEqual(run.report["data"], [{"id": "summary-json", "json": {"format": 1, "read": 1234}, "error": None}])


class Layout(unittest.TestCase):
    def test_a_box_wider_than_a_phone_is_found_and_named(self):
        run = inspect(fixture("wide.html"), "--width", 360)
        self.assertEqual(run.status, 0, run.errors)
        self.assertTrue(run.report["overflows_horizontally"])
        self.assertEqual(run.report["page"]["width"], 608)
        self.assertEqual(run.report["overflowing"], [{"where": "div#banner", "left": 8, "right": 608, "width": 600}])

    def test_a_wide_box_that_scrolls_inside_its_own_wrapper_is_no_overflow(self):
        for page, width in (("fits.html", 360), ("wide.html", 1000)):
            with self.subTest(page=page, width=width):
                run = inspect(fixture(page), "--width", width)
                self.assertEqual(run.status, 0, run.errors)
                self.assertFalse(run.report["overflows_horizontally"])
                self.assertEqual(run.report["overflowing"], [])
                self.assertEqual(run.report["viewport"]["width"], width)

    def test_the_screenshot_is_a_png_of_the_whole_page_at_the_width_asked(self):
        with tempfile.TemporaryDirectory() as folder:
            shot = os.path.join(folder, "page.png")
            run = inspect(fixture("svgs.html"), "--width", 360, "--height", 200, "--screenshot", shot)
            self.assertEqual(run.status, 0, run.errors)
            with open(shot, "rb") as png:
                head = png.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertEqual(width, 360)
        self.assertEqual(height, run.report["page"]["height"])
        self.assertGreater(height, 200)


class Refusals(unittest.TestCase):
    def test_usage_errors_end_with_status_2(self):
        cases = [
            ("no page", []),
            ("two pages", [fixture("fits.html"), fixture("svgs.html")]),
            ("a width that is no number", ["--width", "wide", fixture("fits.html")]),
            ("a width of 0", ["--width", "0", fixture("fits.html")]),
            ("an option without its value", [fixture("fits.html"), "--timeout"]),
            ("an unknown option", ["--full", fixture("fits.html")]),
            ("a page of another host", ["https://example.com/report.html"]),
            ("no driver", ["--modules", FIXTURES, fixture("fits.html")]),
        ]
        for name, arguments in cases:
            with self.subTest(name):
                run = inspect(*arguments) if arguments else inspect("--width", "100")
                self.assertEqual(run.status, 2, run.errors)
                self.assertIn("inspect_page: ", run.errors)

    def test_pages_that_do_not_load_end_with_status_3(self):
        run = inspect(fixture("no_such_page.html"))
        self.assertEqual(run.status, 3)
        self.assertIn("ERR_FILE_NOT_FOUND", run.errors)
        with served_fixtures() as base:
            run = inspect(f"{base}/no_such_page.html")
        self.assertEqual(run.status, 3)
        self.assertIn("HTTP 404", run.errors)

    def test_a_page_that_never_finishes_ends_the_run_by_itself(self):
        with socket.create_server(("127.0.0.1", 0)) as silent:
            silent.listen()
            cases = [("a server that accepts and never answers",
                      f"http://127.0.0.1:{silent.getsockname()[1]}/report.html", "did not load"),
                     ("a script that never ends", fixture("busy_script.html"), "no answer within 10 s")]
            for name, page, said in cases:
                with self.subTest(name):
                    started = time.monotonic()
                    # The time given holds the browser's start and the page's
                    # load on a busy machine too: the script, not a slow
                    # start, must be what runs it out.
                    run = inspect(page, "--timeout", 10, timeout=90)
                    took = time.monotonic() - started
                    self.assertEqual(run.status, 3, run.errors)
                    self.assertIn(said, run.errors)
                    self.assertLess(took, 40)


if __name__ == "__main__":
    unittest.main()
