"""The options every reader of the package takes, checked at the call, so that
a bad argument is reported where it was given, not at the first block or by
a Dask worker."""
from __future__ import annotations

import datetime as _datetime
import numbers
import reprlib
from typing import Dict, Iterable, NamedTuple, Optional, Sequence, Tuple, Union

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
    columns: Tuple[str, ...]  # those the decoder makes: "timestamp" and channels
    dtype: str
    nrows: Optional[int]

    @property
    def ranged(self) -> bool:
        return self.start is not None or self.end is not None

    def decoding(self, max_rows: Optional[int] = None) -> Decoding:
        """What the decoder makes of the records, at most max_rows rows."""
        if max_rows is None:
            max_rows = MOST if self.nrows is None else self.nrows
        return Decoding(start=self.start, end=self.end, missing=self.missing,
                        channels=[CHANNELS.index(name) for name in self.columns
                                  if name != "timestamp"],
                        dtype=self.dtype, timestamps="timestamp" in self.columns,
                        max_rows=max_rows)


def options(start: Moment = None, end: Moment = None, missing: object = float("nan"),
            columns: Optional[Iterable[str]] = None, dtype: DTypeLike = None,
            nrows: Optional[int] = None) -> Options:
    """The options of a read, checked now."""
    start_text, end_text = moment_text(start, "start"), moment_text(end, "end")
    check_range(start_text, end_text)
    return Options(start_text, end_text, missing_value(missing), column_names(columns, COLUMNS),
                   dtype_name(dtype), None if nrows is None else whole_number(nrows, "nrows", 0))
