"""The progress bar of the frame functions (progress=True)."""

from __future__ import annotations

import sys


class Progress:
    """A progress bar on standard error: tqdm's when it can be imported, else
    one line rewritten in place. A disabled one shows nothing."""

    def __init__(self, total: int, enabled: bool):
        self.total, self.done, self.bar, self.enabled = total, 0, None, enabled
        if not enabled:
            return
        try:
            from tqdm import tqdm
        except ImportError:
            self._write()
        else:
            self.bar = tqdm(total=total, unit="row", unit_scale=True, file=sys.stderr,
                            desc="rehabcmg")

    def _write(self) -> None:
        sys.stderr.write(f"\rrehabcmg: {self.done:,} of {self.total:,} rows grouped")
        sys.stderr.flush()

    def update(self, rows: int) -> None:
        self.done += rows
        if self.bar is not None:
            self.bar.update(rows)
        elif self.enabled:
            self._write()

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
        elif self.enabled:
            sys.stderr.write("\n")
            sys.stderr.flush()
