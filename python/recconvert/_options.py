"""The options every reader of the package takes, checked at the call, so that
a bad argument is reported where it was given, not at the first block or by
a Dask worker."""
from __future__ import annotations

import datetime as _datetime
import numbers
import reprlib
from typing import Dict, Iterable, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from ._recconvert import Decoding, check_range

CHANNELS: Tuple[str, ...] = tuple(f"ch{i}" for i in range(10))
COLUMNS: Tuple[str, ...] = ("timestamp",) + CHANNELS
DTYPES = ("float64", "float32")
# The largest count of records or rows any call takes: a file's records are
# counted in 64 bits, and numpy's sizes are signed.
MOST = 2**63 - 1

Moment = Union[str, _datetime.date, np.datetime64, None]
DTypeLike = Union[str, type, np.dtype, None]
# One type for every channel, or one for each column named (as pandas takes
# it); the columns not named are float64.
DTypeArg = Union[DTypeLike, Mapping[str, DTypeLike]]
IndexCol = Optional[str]
INVALID_TIMES = ("keep", "drop")
# The earliest moment the recorder's clock names: as a range's start it keeps
# every record with a real moment, and so drops those without one.
FIRST_MOMENT = "1792-01-01"

# Arguments as a message shows them: cut short, so that a huge one (a file's
# content passed by mistake) is never repeated whole.
_SHOWN = reprlib.Repr()
_SHOWN.maxstring = _SHOWN.maxother = 60
# Whole numbers of more bits are shown by their size: writing one out takes
# time that grows faster than its digits (Python refuses past 4,300 digits).
_MOST_BITS_SHOWN = 256


def shown(value: object) -> str:
    """value as a message shows it: its repr, cut short if long."""
    if isinstance(value, int) and not isinstance(value, bool) and \
            value.bit_length() > _MOST_BITS_SHOWN:
        return f"a {'negative ' if value < 0 else ''}number of {value.bit_length()} bits"
    return _SHOWN.repr(value)


def moment_text(value: Moment, name: str) -> Optional[str]:
    """A start or end as the text the decoder parses: a date alone stays a
    date, so that as the end it includes its whole day."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, np.datetime64):
        return _datetime64_text(value, name)
    if isinstance(value, _datetime.datetime):  # pandas.Timestamp too
        if value.tzinfo is not None:
            raise ValueError(f"{name}: the recorder's clock has no time zone; give a naive datetime")
        if value.microsecond or getattr(value, "nanosecond", 0):
            raise ValueError(f"{name}: the recorder's clock counts whole seconds")
        return value.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(value, _datetime.date):
        return f"{value.year:04d}-{value.month:02d}-{value.day:02d}"
    raise ValueError(f"{name} must be a text, a datetime.date, a datetime.datetime, a "
                     f"pandas.Timestamp or a numpy.datetime64, not {type(value).__name__}")


def _datetime64_text(value: np.datetime64, name: str) -> str:
    if np.isnat(value):
        raise ValueError(f"{name} must be a moment, not NaT")
    unit = np.datetime_data(value.dtype)[0]
    if unit in ("Y", "M", "W", "D"):  # a date alone, as datetime.date
        day = value.astype("datetime64[D]")
        return moment_text(day.item(), name) or ""
    seconds = value.astype("datetime64[s]")
    if seconds != value:
        raise ValueError(f"{name}: the recorder's clock counts whole seconds")
    moment = seconds.item()
    if not isinstance(moment, _datetime.datetime):  # outside datetime's years 1..9999
        raise ValueError(f"{name} {value} is outside the recorder's years 1792..2047")
    return moment.strftime("%Y-%m-%dT%H:%M:%S")


def whole_number(value: object, name: str, least: int, most: int = MOST) -> int:
    """value as an int from least to most, or ValueError."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise ValueError(f"{name} must be a whole number, not {shown(value)}")
    number = int(value)
    if number < least or number > most:
        raise ValueError(f"{name} must be a whole number from {least} to {most}, "
                         f"not {shown(number)}")
    return number


def missing_value(missing: object) -> float:
    if isinstance(missing, bool) or not isinstance(missing, numbers.Real):
        raise ValueError(f"missing must be a number, not {shown(missing)}")
    try:
        return float(missing)
    except OverflowError:
        raise ValueError(f"missing must be a number a float holds, not {shown(missing)}") from None


def dtype_name(dtype: DTypeLike) -> str:
    """float64 (also for None) or float32, from a name, a numpy type or a dtype."""
    if dtype is None:
        return "float64"
    try:
        name = np.dtype(dtype).name
    except (TypeError, ValueError):  # numpy reads no dtype in it
        name = None
    if name not in DTYPES:
        raise ValueError(f"dtype must be float64 or float32, not {shown(dtype)}")
    return name


def dtype_plan(dtype: DTypeArg, columns: Sequence[str]) -> Tuple[str, Tuple[str, ...]]:
    """The type the decoder makes the channels in, and the channels then
    made float32 of those read: one type decodes all in it; a dict of
    mixed types decodes in float64 and rounds the float32 ones after."""
    if not isinstance(dtype, Mapping):
        return dtype_name(dtype), ()
    names: Dict[str, str] = {}
    for column, wanted in dtype.items():
        if column == "timestamp":
            if wanted is None or np.dtype(wanted) != np.dtype("datetime64[ns]"):
                raise ValueError("dtype of timestamp must be datetime64[ns], "
                                 f"not {shown(wanted)}")
            continue
        if column not in CHANNELS:
            raise ValueError(f"dtype names no column {shown(column)}; "
                             f"the channels are {', '.join(CHANNELS)}")
        names[column] = dtype_name(wanted)
    channels = [c for c in columns if c in CHANNELS]
    kinds = {names.get(c, "float64") for c in channels}
    if kinds == {"float32"}:
        return "float32", ()
    return "float64", tuple(c for c in channels if names.get(c) == "float32")


def column_names(columns: Optional[Iterable[str]], allowed: Sequence[str]) -> Tuple[str, ...]:
    """The columns asked for, in the order asked; all of `allowed` for None.
    One pass through them: the first that is unknown or asked for again is
    named with its places."""
    if columns is None:
        return tuple(allowed)
    if isinstance(columns, (str, bytes)):
        raise ValueError(f"columns must be a list of column names, not the text {shown(columns)}")
    try:
        names = tuple(columns)
    except TypeError:
        raise ValueError("columns must be a list of column names, "
                         f"not {type(columns).__name__}") from None
    known = frozenset(allowed)
    places: Dict[str, int] = {}
    for place, name in enumerate(names):
        if not isinstance(name, str) or name not in known:
            raise ValueError(f"no column {shown(name)} (columns[{place}]); "
                             f"the columns are {', '.join(allowed)}")
        if name in places:
            raise ValueError(f"column {name!r} is asked for more than once: "
                             f"columns[{places[name]}] and columns[{place}]")
        places[name] = place
    return names


class Options(NamedTuple):
    """A read's options, checked."""
    start: Optional[str]
    end: Optional[str]
    missing: float
    columns: Tuple[str, ...]  # the frame's columns, of "timestamp" and the channels
    dtype: str  # the decoder's
    nrows: Optional[int]
    casts: Tuple[str, ...] = ()  # channels made float32 after decoding in float64
    indexed: bool = False  # the timestamps are the frame's index

    @property
    def ranged(self) -> bool:
        return self.start is not None or self.end is not None

    @property
    def timestamps(self) -> bool:
        return self.indexed or "timestamp" in self.columns

    def decoding(self, max_rows: Optional[int] = None) -> Decoding:
        """What the decoder makes of the records, at most max_rows rows."""
        if max_rows is None:
            max_rows = MOST if self.nrows is None else self.nrows
        return Decoding(start=self.start, end=self.end, missing=self.missing,
                        channels=[CHANNELS.index(name) for name in self.columns
                                  if name != "timestamp"],
                        dtype=self.dtype, timestamps=self.timestamps,
                        max_rows=max_rows)


def indexed_by_time(index_col: object) -> bool:
    """Whether index_col makes the timestamps the index: "timestamp", or
    None (and False, as pandas takes it) for an index of row numbers."""
    if index_col is None or index_col is False:
        return False
    if index_col == "timestamp":
        return True
    raise ValueError(f"index_col must be \"timestamp\" or None, not {shown(index_col)}")


def dropping_invalid_times(invalid_times: object) -> bool:
    if invalid_times not in INVALID_TIMES:
        raise ValueError(f"invalid_times must be \"keep\" or \"drop\", not {shown(invalid_times)}")
    return invalid_times == "drop"


def chosen_columns(columns: Optional[Iterable[str]],
                   usecols: Optional[Iterable[str]]) -> Optional[Iterable[str]]:
    """columns, or usecols, pandas' name of them: one of the two."""
    if usecols is None:
        return columns
    if columns is not None:
        raise ValueError("columns and usecols name the same thing: give one of them")
    return usecols


def options(start: Moment = None, end: Moment = None, missing: object = float("nan"),
            columns: Optional[Iterable[str]] = None, dtype: DTypeArg = None,
            nrows: Optional[int] = None, *, index_col: IndexCol = None,
            invalid_times: str = "keep", usecols: Optional[Iterable[str]] = None) -> Options:
    """The options of a read, checked now."""
    start_text, end_text = moment_text(start, "start"), moment_text(end, "end")
    check_range(start_text, end_text)
    indexed = indexed_by_time(index_col)
    if dropping_invalid_times(invalid_times) and start_text is None and end_text is None:
        start_text = FIRST_MOMENT  # a range leaves out the records without a real moment
    names = column_names(chosen_columns(columns, usecols), COLUMNS)
    if indexed:
        names = tuple(name for name in names if name != "timestamp")
    decoded, casts = dtype_plan(dtype, names)
    return Options(start_text, end_text, missing_value(missing), names, decoded,
                   None if nrows is None else whole_number(nrows, "nrows", 0), casts, indexed)
