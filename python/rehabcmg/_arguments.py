"""The counts the functions take (threads, chunk sizes, the most warnings
kept), each checked the same way: an int from 1 to sys.maxsize."""

from __future__ import annotations

import operator
import sys


def count_argument(value, name: str) -> int:
    """`value` as an int from 1 to sys.maxsize; a bool is not taken for one.
    Raises TypeError for anything but an int, ValueError for one out of range,
    both naming the argument."""
    if not isinstance(value, bool):
        try:
            number = operator.index(value)
        except TypeError:
            pass
        else:
            if not 1 <= number <= sys.maxsize:
                raise ValueError(f"{name} must be from 1 to {sys.maxsize}, not {number}")
            return number
    raise TypeError(f"{name} must be an int, not {type(value).__name__}")
