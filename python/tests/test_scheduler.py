"""in_order, the one way group_many, group_iter and the frame functions run
the library's calls on threads: results in the works' order however the
works finish, a bounded number of works taken ahead, errors where their
result would be, and no thread left behind."""

import threading
import unittest

from rehabcmg._scheduler import MAX_THREADS, in_order, thread_count


def pool_threads() -> int:
    return sum(t.name.startswith("rehabcmg") for t in threading.enumerate())


class InOrder(unittest.TestCase):
    def test_results_come_in_the_works_order_whoever_finishes_first(self):
        # Each work but the last waits for the one after it to finish: the
        # works finish last to first, and the results still come first to last.
        count = 4
        done = [threading.Event() for _ in range(count)]

        def work(i):
            def run():
                if i + 1 < count:
                    self.assertTrue(done[i + 1].wait(timeout=60))
                done[i].set()
                return i
            return run

        self.assertEqual(list(in_order((work(i) for i in range(count)), count)),
                         list(range(count)))

    def test_at_most_two_works_a_worker_are_taken_ahead(self):
        for workers in (0, 1, 3):
            with self.subTest(workers=workers):
                taken = 0

                def works():
                    nonlocal taken
                    for i in range(100):
                        taken += 1
                        yield lambda i=i: i

                results = in_order(works(), workers)
                self.assertEqual(next(results), 0)
                # The works held, 2 * workers, and the one whose result is given.
                self.assertEqual(taken, 2 * workers + 1)
                results.close()
                self.assertEqual(taken, 2 * workers + 1)
                self.assertEqual(pool_threads(), 0)

    def test_no_worker_runs_each_work_on_the_calling_thread(self):
        threads = list(in_order((threading.current_thread for _ in range(3)), 0))
        self.assertEqual(threads, [threading.main_thread()] * 3)

    def test_an_error_comes_at_its_works_place_and_the_pool_ends(self):
        def work(i):
            def run():
                if i == 5:
                    raise ValueError("work 5")
                return i
            return run

        for workers in (0, 2):
            with self.subTest(workers=workers):
                given = []
                with self.assertRaisesRegex(ValueError, "^work 5$"):
                    for result in in_order((work(i) for i in range(20)), workers):
                        given.append(result)
                self.assertEqual(given, [0, 1, 2, 3, 4])
                self.assertEqual(pool_threads(), 0)

    def test_an_error_preparing_a_work_ends_the_pool(self):
        def works():
            yield lambda: 1
            raise KeyError("the next input")

        with self.assertRaises(KeyError):
            list(in_order(works(), 2))
        self.assertEqual(pool_threads(), 0)


class ThreadCount(unittest.TestCase):
    def test_counts(self):
        self.assertEqual(thread_count(1), 1)
        self.assertEqual(thread_count(MAX_THREADS + 1), MAX_THREADS)
        self.assertTrue(1 <= thread_count(None) <= MAX_THREADS)
        for wrong, error in ((0, ValueError), (True, TypeError), (2.0, TypeError)):
            with self.subTest(threads=wrong), self.assertRaisesRegex(error, "^threads must be"):
                thread_count(wrong)


if __name__ == "__main__":
    unittest.main()
