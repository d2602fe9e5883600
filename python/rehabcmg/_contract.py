"""The numbers of the library's C interface, named once for the whole package.

They mirror the public C header rehabcmg/rehabcmg.h: each REHABCMG_<NAME>
macro is <NAME> here, and each REHABCMG_<NAME> of enum rehabcmg_return_code
is ReturnCode.<NAME>. A test reads the header and compares it with this module
value by value, so the two cannot drift apart.

RECORD_LENGTH is exported as rehabcmg.RECORD_LENGTH. The text sizes only
matter to the ctypes declaration of rehabcmg_result, and ReturnCode names the
codes inside the package: Grouping.return_code stays a plain int, which
compares equal to the ReturnCode member of the same value. Each other enum
of the header is an IntEnum here too, named after it (enum
rehabcmg_cell_type is CellType, its REHABCMG_CELLS_INT64 CellType.INT64:
the enum's common prefix is left out).
"""

from __future__ import annotations

from enum import IntEnum

#: Positions of a fixed-width record that the grouper reads (1 to this one).
RECORD_LENGTH = 1615

# Sizes, NUL included, of the text outputs of one grouping.
RESULT_SIZE = 6
MOTOR_SCORE_SIZE = 7
GROUPER_VERSION_SIZE = 5
LIBRARY_VERSION_SIZE = 5

#: The longest XML document, in bytes, that the library parses (4 MiB).
MAX_XML_BYTES = 4194304


class ReturnCode(IntEnum):
    """What a grouping returns: GROUPED, the first screening check that failed
    (checked in the order of the values), or UNUSABLE_XML (also named
    UNUSABLE_INPUT) for an XML document that could not be parsed or loaded or
    a table row that could not be used. No code has the value 4 or 8."""

    GROUPED = 0
    NOT_IRF_PAI = 1
    TRANSACTION_TYPE_3 = 2
    DISCHARGE_TOO_EARLY = 3
    BIRTH_YEAR_UNCERTAIN = 5
    ADMISSION_BEFORE_BIRTH = 6
    AGE_ABOVE_140 = 7
    IMPAIRMENT_GROUP_UNKNOWN = 9
    UNUSABLE_XML = 99
    #: The same code for any input that could not be used, a table row too.
    UNUSABLE_INPUT = 99
#: A message buffer of this size holds any description of an unusable XML
#: document in full.
MESSAGE_SIZE = 1024

# Sizes, NUL included, of the texts of an explanation (rehabcmg_explanation).
RIC_SIZE = 3
CMG_TABLE_SIZE = 11
TIER_RULE_SIZE = 12
CODE_SIZE = 9

# Sizes, NUL included, of the texts of a warning (rehabcmg_warning), and the
# number of warnings that holds all of one record's or table row's.
WARNING_KIND_SIZE = 20
WARNING_ITEM_SIZE = 16
WARNING_VALUE_SIZE = 32
WARNING_TEXT_SIZE = 256
MAX_WARNINGS = 96
#: Option of the check functions: group with every diagnosis code in the form
#: its rule set compares.
NORMALIZE_CODES = 1
#: Option of rehabcmg_summary_add_typed_table: check every row and count its
#: warnings.
CHECK_ROWS = 2

#: Size, NUL included, of the warning of one column name (rehabcmg_column_match).
COLUMN_TEXT_SIZE = 256


class ItemKind(IntEnum):
    """What kind of value an item holds (enum rehabcmg_item_kind)."""

    IDENTITY = 1
    DATE = 2
    IMPAIRMENT_GROUP = 3
    DIAGNOSIS_CODE = 4
    SCORE = 5


class ColumnStatus(IntEnum):
    """What a table's column name is (enum rehabcmg_column_status)."""

    OTHER = 0
    ITEM = 1
    NEAR_MISS = 2
    REPEATED = 3


class CellType(IntEnum):
    """How the cells of a typed column are laid out (enum rehabcmg_cell_type)."""

    TEXT = 0
    INT32 = 1
    INT64 = 2
    DOUBLE = 3
    BOOL8 = 4
    BOOL32 = 5
    DATE32 = 6
    DATE_DOUBLE = 7
    TIMESTAMP_NS = 8
    TIMESTAMP_SECONDS = 9
    DECIMAL_TEXT = 10
    JSON_OBJECT = 11
    JSON_ARRAY = 12


class MissingMarker(IntEnum):
    """Which values of a typed column are missing besides those its validity
    bitmap marks (enum rehabcmg_missing_marker)."""

    NONE = 0
    NAN = 1
    R = 2


class InputKind(IntEnum):
    """What an assessment was given as, which the first words of its message
    name when it could not be used (enum rehabcmg_input_kind)."""

    RECORD = 0
    XML = 1
    TABLE_ROW = 2
    ITEMS = 3
    GROUPED_ROW = 4
