"""group_many() and group_iter(): many records through rehabcmg_group_records."""

import collections
import itertools
import unittest

import rehabcmg
from rehabcmg import RECORD_LENGTH
from rehabcmg._contract import ReturnCode
from _support import example_records, varied_records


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


if __name__ == "__main__":
    unittest.main()
