"""group_many() and group_iter(): many records through rehabcmg_group_records."""

import collections
import itertools
import json
import threading
import unittest

import rehabcmg
from rehabcmg import RECORD_LENGTH
from rehabcmg._contract import ReturnCode
from rehabcmg._results import ROW_SIZE
from rehabcmg._pipeline import group_packed
from rehabcmg._scheduler import MAX_THREADS
from _support import example_records, run_child, varied_records


class GroupMany(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.records = varied_records(6000, seed=41)
        cls.singles = [rehabcmg.group(record) for record in cls.records]

    def test_the_mix_is_varied(self):
        codes = collections.Counter(g.return_code for g in self.singles)
        self.assertGreater(codes[ReturnCode.GROUPED], len(self.records) // 3)
        for code in (ReturnCode.NOT_IRF_PAI, ReturnCode.DISCHARGE_TOO_EARLY,
                     ReturnCode.AGE_ABOVE_140, ReturnCode.IMPAIRMENT_GROUP_UNKNOWN):
            self.assertGreater(codes[code], 0, code.name)
        self.assertGreater(len({g.grouper_version for g in self.singles}), 5)
        self.assertGreater(len({g.result for g in self.singles}), 20)
        self.assertTrue(any(isinstance(r, str) for r in self.records))
        self.assertTrue(any(isinstance(r, bytes) for r in self.records))

    def test_same_results_in_input_order(self):
        cases = [
            ("1 thread", dict(threads=1)),
            ("2 threads", dict(threads=2)),
            ("3 threads, chunks of 7", dict(threads=3, chunk_size=7)),
            ("2 threads, one chunk", dict(threads=2, chunk_size=100_000)),
            ("default threads, chunks of 1", dict(chunk_size=1)),
        ]
        for label, options in cases:
            with self.subTest(label):
                self.assertEqual(rehabcmg.group_many(self.records, **options), self.singles)

    def test_one_kind_of_record_per_chunk(self):
        # All str, all bytes, all of exactly RECORD_LENGTH characters: the paths that lay
        # a chunk out in one join.
        whole = [r for r in self.records if len(r) == RECORD_LENGTH and b"\0" not in
                 (r if isinstance(r, bytes) else r.encode("ascii"))]
        as_str = [r if isinstance(r, str) else r.decode("ascii") for r in whole]
        as_bytes = [r.encode("ascii") for r in as_str]
        expected = [rehabcmg.group(r) for r in as_str]
        for label, records in (("str", as_str), ("bytes", as_bytes)):
            for threads in (1, 2):
                with self.subTest(label, threads=threads):
                    self.assertEqual(rehabcmg.group_many(records, threads=threads), expected)

    def test_iterables_and_laziness(self):
        consumed = 0

        def source():
            nonlocal consumed
            for record in self.records:
                consumed += 1
                yield record

        results = rehabcmg.group_iter(source(), threads=2, chunk_size=50)
        first = list(itertools.islice(results, 10))
        self.assertEqual(first, self.singles[:10])
        # Only the chunks in flight have been read: 2 * threads - 1 of them.
        self.assertLessEqual(consumed, 50 * 3)
        self.assertEqual(first + list(results), self.singles)
        self.assertEqual(rehabcmg.group_many(iter(self.records), threads=2), self.singles)

    def test_empty_input(self):
        for threads in (1, 2):
            with self.subTest(threads=threads):
                self.assertEqual(rehabcmg.group_many([], threads=threads), [])
                self.assertEqual(list(rehabcmg.group_iter(iter(()), threads=threads)), [])

    def test_bad_arguments(self):
        records = example_records()
        for label, call, error in (
            ("no threads", lambda: rehabcmg.group_many(records, threads=0), ValueError),
            ("empty chunks", lambda: rehabcmg.group_many(records, chunk_size=0), ValueError),
            # group_iter checks its arguments when called, not when first read.
            ("group_iter, no threads", lambda: rehabcmg.group_iter(records, threads=-1), ValueError),
            ("a number among the records, 1 thread",
             lambda: rehabcmg.group_many(records + [7], threads=1), TypeError),
            ("a number among the records, 2 threads",
             lambda: rehabcmg.group_many(records * 50 + [None], threads=2, chunk_size=16),
             TypeError),
        ):
            with self.subTest(label):
                with self.assertRaises(error):
                    call()


    def test_a_single_record_is_not_taken_for_the_records(self):
        record = example_records()[0]
        for value in (record, record.encode("ascii"), bytearray(record, "ascii")):
            for function in (rehabcmg.group_many, rehabcmg.group_iter):
                with self.subTest(function.__name__, type=type(value).__name__):
                    with self.assertRaisesRegex(TypeError, r"single .*\[record\]"):
                        function(value, threads=1)

    def test_counts_are_ints_checked_at_the_call(self):
        records = example_records()
        for label, options, error in (
            ("chunk_size 2.5", dict(chunk_size=2.5), TypeError),
            ("threads 2.0", dict(threads=2.0), TypeError),
            ("threads True", dict(threads=True), TypeError),
            ("chunk_size True", dict(chunk_size=True), TypeError),
            ("threads '2'", dict(threads="2"), TypeError),
            ("chunk_size None", dict(chunk_size=None), TypeError),
            ("chunk_size past sys.maxsize", dict(chunk_size=2**64), ValueError),
        ):
            for function in (rehabcmg.group_many, rehabcmg.group_iter):
                with self.subTest(label, function=function.__name__):
                    with self.assertRaisesRegex(error, "threads|chunk_size"):
                        function(records, **options)

    def test_read_ahead_is_bounded_however_many_threads(self):
        consumed = 0

        def source(limit=20_000):
            # Stands for an endless generator; the limit only keeps a failure finite.
            nonlocal consumed
            for record in itertools.islice(itertools.cycle(example_records()), limit):
                consumed += 1
                yield record

        threads_before = threading.active_count()
        results = rehabcmg.group_iter(source(), threads=100_000, chunk_size=10)
        first = next(results)
        self.assertEqual(first, rehabcmg.group(example_records()[0]))
        # The chunks in flight, 2 * (threads - 1), and the one being decoded.
        self.assertLessEqual(consumed, 10 * (2 * MAX_THREADS - 1))
        self.assertLessEqual(threading.active_count() - threads_before, MAX_THREADS - 1)
        del results


class RecordSizes(unittest.TestCase):
    """A record is laid out by its size in bytes, whatever its len() says; a
    value whose items are not single bytes is refused, naming its index."""

    # Each case runs in a child process: for some of them the library used to
    # read past the end of the chunk it was given.
    CHILD = """
import array, ctypes, json, rehabcmg
from rehabcmg import RECORD_LENGTH
from _support import example_records

class Empty(ctypes.Structure):
    _fields_ = []

class LongStr(str):
    def __len__(self):
        return RECORD_LENGTH

class LongBytes(bytes):
    def __len__(self):
        return RECORD_LENGTH

good = example_records()
assert {{len(r) for r in good}} == {{RECORD_LENGTH}}
bad, plain = {bad}, {plain}
if {as_bytes}:
    good = [r.encode("ascii") for r in good]
records = good + good
records.insert({index}, bad)
try:
    got = rehabcmg.group_many(records, threads={threads}, chunk_size=5)
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
else:
    records[{index}] = plain
    print(json.dumps(["grouped", plain is not None and
                      got == [rehabcmg.group(r) for r in records]]))
"""

    def test_records_whose_len_is_not_their_size(self):
        # Among records of one type and RECORD_LENGTH long, which a chunk lays
        # out in one join, or among records of the other type.
        cases = [
            ("memoryview of 1615 items of no bytes", "memoryview((Empty * RECORD_LENGTH)())",
             None, "ValueError"),
            ("memoryview of 2-byte items",
             "memoryview(array.array('H', good[0].encode('ascii') * 2))", None, "ValueError"),
            ("two-dimensional memoryview",
             "memoryview(bytes(2 * RECORD_LENGTH)).cast('B', (RECORD_LENGTH, 2))", None,
             "ValueError"),
            ("array of bytes", "array.array('B', good[0].encode('ascii'))", None, "TypeError"),
            # A subclass is grouped by what it holds, not by what len() says.
            ("str of 100 characters saying 1615", "LongStr(good[3][:100])", "good[3][:100]",
             "grouped"),
            ("bytes of 100 saying 1615", "LongBytes(good[3][:100].encode('ascii'))",
             "good[3][:100]", "grouped"),
            ("empty str saying 1615", "LongStr('')", "''", "grouped"),
        ]
        index = 13  # in the third chunk of 5
        for label, bad, plain, outcome in cases:
            for neighbours, threads in itertools.product(("str", "bytes"), (1, 2)):
                with self.subTest(label, neighbours=neighbours, threads=threads):
                    run = run_child(self.CHILD.format(bad=bad, plain=plain, index=index,
                                                      threads=threads,
                                                      as_bytes=neighbours == "bytes"))
                    self.assertEqual(run.returncode, 0, run.stderr)
                    kind, detail = json.loads(run.stdout)
                    self.assertEqual(kind, outcome, detail)
                    if outcome == "grouped":
                        self.assertTrue(detail, "results differ from the records' own")
                    else:
                        self.assertIn(f"record {index} ", detail)

    def test_the_batch_call_is_given_exactly_its_bytes(self):
        record = example_records()[0].encode("ascii")
        for label, packed in (("short", record[:10] * 2), ("long", record * 3),
                              ("bytearray", bytearray(record * 2)), ("str", "x" * 3230)):
            with self.subTest(label):
                with self.assertRaisesRegex(ValueError, "not 2 records of 1615 bytes"):
                    group_packed(packed, 2)
        self.assertEqual(len(group_packed(record * 2, 2)), 2 * ROW_SIZE)

    def test_whole_chunks_of_records_saying_more_than_they_hold(self):
        # A chunk of these used to be laid out in a buffer far shorter than the
        # library was told, and reading past it crashed the process.
        child = self.CHILD.split("good = ")[0] + """
count = 100_000
for label, record in (("str", LongStr("")), ("bytes", LongBytes(b"")),
                      ("memoryview", memoryview((Empty * RECORD_LENGTH)()))):
    try:
        got = rehabcmg.group_many([record] * count, threads=2)
        outcome = ["grouped", got == [rehabcmg.group("")] * count]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    print(json.dumps([label] + outcome))
"""
        run = run_child(child.format())
        self.assertEqual(run.returncode, 0, run.stderr)
        outcomes = {label: (kind, detail) for label, kind, detail in map(
            json.loads, run.stdout.splitlines())}
        self.assertEqual(outcomes["str"], ("grouped", True))
        self.assertEqual(outcomes["bytes"], ("grouped", True))
        kind, detail = outcomes["memoryview"]
        self.assertEqual(kind, "ValueError")
        self.assertIn("record 0 ", detail)


if __name__ == "__main__":
    unittest.main()
