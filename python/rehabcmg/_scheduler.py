"""Threads for the library's calls: how many, and the one way they run.

A call of the library releases the GIL for as long as it runs, so worker
threads run the calls while the calling thread prepares the next inputs and
builds the Python objects of the outputs already made (which needs the GIL
throughout, and is kept on one thread so that it never waits for the GIL
behind the workers)."""

from __future__ import annotations

import os
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from typing import Callable, Iterable, Iterator, Optional, TypeVar

from rehabcmg._arguments import count_argument

#: The most threads the grouping functions use; a larger `threads` counts as
#: this many. The calling thread builds every output object, which is most of
#: the work, so more worker threads would only wait for it, and each worker
#: holds up to two jobs: this bounds the inputs read ahead of the outputs.
MAX_THREADS = 8

T = TypeVar("T")


def thread_count(threads: Optional[int]) -> int:
    """The threads to use for `threads`: the number of processors for None,
    and never more than MAX_THREADS. Raises as count_argument does."""
    count = (os.cpu_count() or 1) if threads is None else count_argument(threads, "threads")
    return min(count, MAX_THREADS)


def in_order(works: Iterable[Callable[[], T]], workers: int) -> Iterator[T]:
    """What each work (a call without arguments) returns, work after work in
    their order.

    With `workers` of at least 1 the works run on a pool of that many threads
    while the calling thread takes the next work from `works` (preparing its
    input) and handles the results already given back; at most 2 * workers
    works are held while the next is prepared, which bounds the memory of the
    prepared inputs. With 0 workers each work runs on the calling thread when
    its turn comes.

    An error of a work is raised where its result would be given. Closing the
    iterator, or an error, cancels the works not yet started and waits for the
    running ones, so that no thread writes into memory its caller lets go.
    """
    if workers < 1:
        for work in works:
            yield work()
        return
    pool = ThreadPoolExecutor(max_workers=workers, thread_name_prefix="rehabcmg")
    pending: deque = deque()
    try:
        for work in works:
            pending.append(pool.submit(work))
            if len(pending) > 2 * workers:
                yield pending.popleft().result()
        while pending:
            yield pending.popleft().result()
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
