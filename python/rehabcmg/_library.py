"""Finding and loading librehabcmg, and the C prototypes of its functions."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import Iterable, Iterator, List, Mapping, Optional, Sequence, Tuple

from rehabcmg._contract import (
    CMG_TABLE_SIZE,
    CODE_SIZE,
    COLUMN_TEXT_SIZE,
    GROUPER_VERSION_SIZE,
    LIBRARY_VERSION_SIZE,
    MOTOR_SCORE_SIZE,
    RESULT_SIZE,
    RIC_SIZE,
    TIER_RULE_SIZE,
    WARNING_ITEM_SIZE,
    WARNING_KIND_SIZE,
    WARNING_TEXT_SIZE,
    WARNING_VALUE_SIZE,
)

ENVIRONMENT_VARIABLE = "REHABCMG_LIBRARY"
SONAME = "librehabcmg.so.0"
# Names looked for in the package's own folder, in this order.
PACKAGE_FILE_NAMES = (SONAME, "librehabcmg.so")


class LibraryNotFoundError(OSError):
    """No candidate location held a loadable librehabcmg.

    `attempts` lists every (location, reason) pair that was tried, in order;
    the reason of a file the loader refused is the loader's own message.
    `unloadable_dependencies` lists the (path, origin, loader message) of each
    library that was found but needs a library the loader could not load:
    for these the hint says so, rather than to put the library somewhere.
    """

    def __init__(self, attempts: Sequence[Tuple[str, str]],
                 unloadable_dependencies: Sequence[Tuple[str, str, str]] = ()):
        self.attempts = list(attempts)
        self.unloadable_dependencies = list(unloadable_dependencies)
        lines = [f"librehabcmg could not be loaded; tried {len(self.attempts)} location(s):"]
        lines += [f"  {where}: {why}" for where, why in self.attempts]
        if self.unloadable_dependencies:
            for path, origin, message in self.unloadable_dependencies:
                ldd = (f"; `ldd {path}` lists the libraries it needs and which are not found"
                       if os.sep in path else "")
                lines.append(
                    f"{path} ({origin}) is there, but a library it needs could not be loaded; "
                    f"the loader says: {message}. Install that library, or put its folder on "
                    f"LD_LIBRARY_PATH{ldd}.")
        else:
            lines.append(
                f"Set {ENVIRONMENT_VARIABLE} to the path of librehabcmg.so, put the library in "
                "the rehabcmg package folder, or install it on the system library path.")
        super().__init__("\n".join(lines))


def names_another_file(path: str, message: str) -> bool:
    """Whether the loader's message for `path` is about another file: a library
    that `path` needs, which is missing or cannot be loaded. The dynamic
    loader begins its message with the file it is about: "libtinyxml2.so.9:
    cannot open shared object file: ..." for a missing dependency, the path
    given for the file itself ("<path>: invalid ELF header")."""
    about = message.split(": ", 1)[0]
    return bool(about) and about != message and about not in (path, os.path.basename(path))


class ResultStruct(ctypes.Structure):
    """One `rehabcmg_result`: the outputs of one grouping. The decoding of
    results reads its byte layout from here."""

    _fields_ = [
        ("return_code", ctypes.c_int32),
        ("cognitive_score", ctypes.c_int32),
        ("age", ctypes.c_int32),
        ("result", ctypes.c_char * RESULT_SIZE),
        ("motor_score", ctypes.c_char * MOTOR_SCORE_SIZE),
        ("grouper_version", ctypes.c_char * GROUPER_VERSION_SIZE),
        ("library_version", ctypes.c_char * LIBRARY_VERSION_SIZE),
    ]


class ExplanationStruct(ctypes.Structure):
    """One `rehabcmg_explanation`: the rules behind one grouping."""

    _fields_ = [
        ("rule_set", ctypes.c_char * GROUPER_VERSION_SIZE),
        ("ric", ctypes.c_char * RIC_SIZE),
        ("cmg_table", ctypes.c_char * CMG_TABLE_SIZE),
        ("cmg_row", ctypes.c_int32),
        ("tier_rule", ctypes.c_char * TIER_RULE_SIZE),
        ("tier_row", ctypes.c_int32),
        ("tier_codes", (ctypes.c_char * CODE_SIZE) * 2),
    ]


class WarningStruct(ctypes.Structure):
    """One `rehabcmg_warning`: something in an assessment that the grouper
    probably reads otherwise than its writer meant."""

    _fields_ = [
        ("row", ctypes.c_int64),
        ("tier_code", ctypes.c_int32),
        ("kind", ctypes.c_char * WARNING_KIND_SIZE),
        ("item", ctypes.c_char * WARNING_ITEM_SIZE),
        ("value", ctypes.c_char * WARNING_VALUE_SIZE),
        ("read", ctypes.c_char * WARNING_VALUE_SIZE),
        ("intended", ctypes.c_char * WARNING_VALUE_SIZE),
        ("text", ctypes.c_char * WARNING_TEXT_SIZE),
    ]


class ColumnStruct(ctypes.Structure):
    """One `rehabcmg_column`: a table column, either fixed-width cells (`cells`,
    `width`, `stride`) or one pointer per row (`values`, with `lengths` or
    NUL-terminated)."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("values", ctypes.c_void_p),
        ("lengths", ctypes.c_void_p),
        ("cells", ctypes.c_void_p),
        ("width", ctypes.c_size_t),
        ("stride", ctypes.c_size_t),
    ]


class TypedColumnStruct(ctypes.Structure):
    """One `rehabcmg_typed_column`: a table column of text (the layouts of
    ColumnStruct) or of typed cells at `data`, with a validity bitmap."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("values", ctypes.c_void_p),
        ("lengths", ctypes.c_void_p),
        ("cells", ctypes.c_void_p),
        ("width", ctypes.c_size_t),
        ("stride", ctypes.c_size_t),
        ("type", ctypes.c_int32),
        ("missing", ctypes.c_int32),
        ("data", ctypes.c_void_p),
        ("validity", ctypes.c_void_p),
    ]


class ItemStruct(ctypes.Structure):
    """One `rehabcmg_item`: an item the library reads, with its place in a
    record and in a table."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("label", ctypes.c_char_p),
        ("kind_name", ctypes.c_char_p),
        ("kind", ctypes.c_int32),
        ("position", ctypes.c_int32),
        ("length", ctypes.c_int32),
        ("value_position", ctypes.c_int32),
        ("value_length", ctypes.c_int32),
    ]


class RuleSetStruct(ctypes.Structure):
    """One `rehabcmg_rule_set`: a rule set and the discharge dates it groups."""

    _fields_ = [
        ("version", ctypes.c_char_p),
        ("code_system", ctypes.c_char_p),
        ("scoring", ctypes.c_char_p),
        ("first_discharge", ctypes.c_int32),
        ("last_discharge", ctypes.c_int32),
        ("diagnosis_fields", ctypes.c_int32),
        ("caret_ends_list", ctypes.c_int32),
    ]


class ColumnMatchStruct(ctypes.Structure):
    """One `rehabcmg_column_match`: what a table's column name is."""

    _fields_ = [
        ("status", ctypes.c_int32),
        ("item", ctypes.c_int32),
        ("warning", ctypes.c_char * COLUMN_TEXT_SIZE),
    ]


def candidates(environ: Mapping[str, str], package_dir: Path,
               find_library=ctypes.util.find_library) -> Iterator[Tuple[str, str]]:
    """The locations to try, in order, each with the name of where it came from.

    1. the path in REHABCMG_LIBRARY, when set and not empty: a file path,
       absolute or relative to the current folder, a bare file name included
       (it is given to the loader as ./<name>, which the loader would
       otherwise look for on the system library path alone);
    2. librehabcmg.so.0, then librehabcmg.so, in the package folder;
    3. the system library path: the plain SONAME (the dynamic loader searches
       LD_LIBRARY_PATH, its cache and the default folders), then what
       ctypes.util.find_library("rehabcmg") reports when that is another name.

    A generator: find_library, which runs helper programs, is only asked when
    every location before it has failed.
    """
    configured = environ.get(ENVIRONMENT_VARIABLE, "")
    if configured:
        if os.sep not in configured:
            configured = os.path.join(os.curdir, configured)
        yield configured, ENVIRONMENT_VARIABLE
    for name in PACKAGE_FILE_NAMES:
        yield str(package_dir / name), "package folder"
    yield SONAME, "system library path"
    located = find_library("rehabcmg")
    if located and located != SONAME:
        yield located, "ctypes.util.find_library"


def load_first(locations: Iterable[Tuple[str, str]]) -> Tuple[ctypes.CDLL, str]:
    """Loads the first location that holds the grouping functions.

    Raises LibraryNotFoundError listing every location tried and why it failed.
    """
    attempts: List[Tuple[str, str]] = []
    unloadable_dependencies: List[Tuple[str, str, str]] = []
    for path, origin in locations:
        where = f"{path} ({origin})"
        if os.sep in path and not os.path.exists(path):
            attempts.append((where, "no such file"))
            continue
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            attempts.append((where, str(error)))
            if names_another_file(path, str(error)):
                unloadable_dependencies.append((path, origin, str(error)))
            continue
        missing = [name for name in _PROTOTYPES if not hasattr(library, name)]
        if missing:
            attempts.append((where, "loaded, but does not export " + ", ".join(missing)))
            continue
        _declare(library)
        return library, path
    raise LibraryNotFoundError(attempts, unloadable_dependencies)


_GROUPING_ARGUMENTS = [ctypes.c_char_p] + [ctypes.c_void_p] * 7
_PROTOTYPES = {
    "CMG_400": (ctypes.c_int32, _GROUPING_ARGUMENTS),
    "CMG_400_XML": (ctypes.c_int32, _GROUPING_ARGUMENTS),
    "CMG_400_XML_FILE": (ctypes.c_int32, _GROUPING_ARGUMENTS),
    "rehabcmg_group_records": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p]),
    "rehabcmg_group_xml_text": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_group_xml_file": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_group_table": (
        ctypes.c_int32,
        [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p]),
    "rehabcmg_group_table_row": (
        ctypes.c_int32,
        [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t, ctypes.c_size_t,
         ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_explain": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p]),
    "rehabcmg_explain_table": (
        ctypes.c_int32, [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_void_p, ctypes.c_void_p]),
    "rehabcmg_check": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
    "rehabcmg_check_xml_text": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_check_table": (
        ctypes.c_int64, [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
    "rehabcmg_version": (ctypes.c_char_p, []),
    "rehabcmg_return_code_text": (ctypes.c_char_p, [ctypes.c_int32]),
    "rehabcmg_group_items": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                         ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_explain_xml_text": (
        ctypes.c_int32, [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_explain_table_row": (
        ctypes.c_int32, [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_check_table_row": (
        ctypes.c_int32, [ctypes.POINTER(ColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_items": (ctypes.POINTER(ItemStruct), [ctypes.POINTER(ctypes.c_size_t)]),
    "rehabcmg_item_index": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_size_t]),
    "rehabcmg_rule_sets": (ctypes.POINTER(RuleSetStruct), [ctypes.POINTER(ctypes.c_size_t)]),
    "rehabcmg_match_columns": (
        ctypes.c_int64, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                         ctypes.POINTER(ColumnMatchStruct), ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_group_typed_table": (
        ctypes.c_int32, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_void_p]),
    "rehabcmg_group_typed_table_row": (
        ctypes.c_int32, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_explain_typed_table": (
        ctypes.c_int32, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_void_p, ctypes.c_void_p]),
    "rehabcmg_explain_typed_table_row": (
        ctypes.c_int32, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_check_typed_table_row": (
        ctypes.c_int32, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p,
                         ctypes.c_size_t]),
    "rehabcmg_check_typed_table": (
        ctypes.c_int64, [ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t, ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
    "rehabcmg_table_encoding_problem": (ctypes.c_char_p, [ctypes.c_char_p, ctypes.c_size_t]),
    "rehabcmg_unusable_text": (ctypes.c_char_p, [ctypes.c_int32]),
    "rehabcmg_row_message": (
        ctypes.c_int32, [ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p,
                         ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_escaped_text": (
        ctypes.c_size_t, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_weights_read": (
        ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_weights_free": (None, [ctypes.c_void_p]),
    "rehabcmg_record_discharge_date": (ctypes.c_int32, [ctypes.c_char_p]),
    "rehabcmg_summary_new": (ctypes.c_void_p, [ctypes.c_void_p]),
    "rehabcmg_summary_free": (None, [ctypes.c_void_p]),
    "rehabcmg_summary_add": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                         ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int64]),
    "rehabcmg_summary_add_row": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_summary_set_source": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int64, ctypes.c_char_p]),
    "rehabcmg_summary_add_typed_table": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.POINTER(TypedColumnStruct), ctypes.c_size_t,
                         ctypes.c_size_t, ctypes.c_size_t, ctypes.c_uint32]),
    "rehabcmg_summary_merge": (ctypes.c_int32, [ctypes.c_void_p, ctypes.c_void_p]),
    "rehabcmg_summary_json": (
        ctypes.c_int64, [ctypes.c_void_p, ctypes.c_int64, ctypes.c_void_p, ctypes.c_size_t]),
    "rehabcmg_summary_html": (
        ctypes.c_int64, [ctypes.c_void_p, ctypes.c_int64, ctypes.c_char_p, ctypes.c_void_p,
                         ctypes.c_size_t]),
}


def _declare(library: ctypes.CDLL) -> None:
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes


_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


def library() -> ctypes.CDLL:
    """The loaded library; the first call finds and loads it."""
    return _load()[0]


def library_path() -> str:
    """The location the library was loaded from, as it was given to the loader."""
    return _load()[1]


def _load() -> Tuple[ctypes.CDLL, str]:
    global _loaded
    loaded = _loaded
    if loaded is None:
        with _lock:
            if _loaded is None:
                _loaded = load_first(candidates(os.environ, Path(__file__).resolve().parent))
            loaded = _loaded
    return loaded
