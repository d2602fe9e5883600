"""CMG relative weights for a summary, read by the library
(rehabcmg_weights_read) from CSV text: a file, the text itself, or a
DataFrame of the weights' columns written as CSV. The library reads every
cell and words every error; nothing here looks into the text."""

from __future__ import annotations

import ctypes
import os

from rehabcmg._contract import MESSAGE_SIZE
from rehabcmg._library import library


def weights_text(weights) -> bytes:
    """The CSV text of `weights`: bytes are the text; a str holding a line
    break is the text (a header and rows take several lines), any other str
    or an os.PathLike is the path of a file, read whole; a pandas DataFrame
    is written as CSV without its index. Anything else raises TypeError."""
    if isinstance(weights, (bytes, bytearray, memoryview)):
        return bytes(weights)
    if isinstance(weights, str) and ("\n" in weights or "\r" in weights):
        return weights.encode("utf-8", "surrogatepass")
    if isinstance(weights, (str, os.PathLike)):
        with open(weights, "rb") as file:
            return file.read()
    try:
        import pandas as pd
    except ImportError:
        pd = None
    if pd is not None and isinstance(weights, pd.DataFrame):
        return weights.to_csv(index=False, lineterminator="\n").encode("utf-8", "surrogatepass")
    raise TypeError("weights are a path, CSV text (str or bytes) or a pandas DataFrame, "
                    f"not {type(weights).__name__}")


class Weights:
    """Weights read by the library, freed by close() (or at the end of a
    with block): every summary made with them must be freed first."""

    __slots__ = ("handle",)

    def __init__(self, weights):
        text = weights_text(weights)
        message = ctypes.create_string_buffer(MESSAGE_SIZE)
        self.handle = library().rehabcmg_weights_read(text, len(text), message, MESSAGE_SIZE)
        if not self.handle:
            raise ValueError(message.value.decode("utf-8", "replace"))

    def close(self) -> None:
        if self.handle:
            library().rehabcmg_weights_free(self.handle)
            self.handle = None

    def __enter__(self) -> "Weights":
        return self

    def __exit__(self, *exc) -> None:
        self.close()
