"""The library's output structures as numpy dtypes, laid out as ctypes lays
them out: an array of one is what the table and record functions write
into, and numpy reads it field by field. Imported by the frame functions
only, once numpy can be."""

from __future__ import annotations

import ctypes

import numpy as np

from rehabcmg._library import ExplanationStruct, ResultStruct, WarningStruct


def _structure_dtype(structure) -> np.dtype:
    """A numpy dtype laid out as a ctypes structure of int and char fields."""
    names, formats, offsets = [], [], []
    for name, kind in structure._fields_:
        names.append(name)
        offsets.append(getattr(structure, name).offset)
        if kind is ctypes.c_int32:
            formats.append("=i4")
        elif kind is ctypes.c_int64:
            formats.append("=i8")
        else:
            formats.append(f"S{ctypes.sizeof(kind)}")
    return np.dtype({"names": names, "formats": formats, "offsets": offsets,
                     "itemsize": ctypes.sizeof(structure)})


def _explanation_dtype() -> np.dtype:
    """One rehabcmg_explanation; its pair of codes as two fields of their own."""
    names, formats, offsets = [], [], []
    for name, kind in ExplanationStruct._fields_:
        offset = getattr(ExplanationStruct, name).offset
        if name == "tier_codes":
            size = ctypes.sizeof(kind) // 2
            names += ["tier_code_1", "tier_code_2"]
            formats += [f"S{size}", f"S{size}"]
            offsets += [offset, offset + size]
            continue
        names.append(name)
        offsets.append(offset)
        formats.append("=i4" if kind is ctypes.c_int32 else f"S{ctypes.sizeof(kind)}")
    return np.dtype({"names": names, "formats": formats, "offsets": offsets,
                     "itemsize": ctypes.sizeof(ExplanationStruct)})


#: rehabcmg_result, rehabcmg_warning and rehabcmg_explanation.
RESULT_DTYPE = _structure_dtype(ResultStruct)
WARNING_DTYPE = _structure_dtype(WarningStruct)
EXPLANATION_DTYPE = _explanation_dtype()
