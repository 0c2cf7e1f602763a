"""Recorder files (*.rec) read straight into numpy and pandas.

The files are decoded by the same C++ decoder as rec2txt, with no text in
between, and the columns carry the meaning of rec2txt's CSV:

- ``timestamp`` (``datetime64[ns]``): the recorder's own clock, local time
  without a zone; ``NaT`` where the clock fields name no real moment (month 0
  or above 12, a day the month does not have, 29 February outside leap years,
  hour above 23, minute or second above 59).
- ``ch0`` ... ``ch9`` (``float64``): each sample divided by ten, the value the
  text prints; ``missing`` (NaN unless chosen) for a sample without value.

One row per record, in file order. ``start`` and ``end`` keep the records of a
time range, as rec2txt's ``--from`` and ``--to`` do: ``"2009-07-03"``,
``"2009-07-03T14:05"`` or ``"2009-07-03T14:05:09"`` (or a ``datetime.date`` /
``datetime.datetime``), both ends included, a date alone as the end including
its whole day; records without a real moment are then left out.

A file that cannot be read raises ``RecorderFileError``, an ``OSError`` with
``filename`` and ``strerror`` (the reason); bad arguments raise ``ValueError``.
Decoding runs without the GIL, so threads read files in parallel.
"""
import datetime as _datetime
import math as _math
import numbers as _numbers
import os as _os

from ._recconvert import Reader, RecorderFileError, check_range as _check_range

__all__ = ["read_frame", "read_arrays", "iter_blocks", "read_records", "read_header", "Reader",
           "RecorderFileError", "CHANNELS", "COLUMNS"]

CHANNELS = tuple(f"ch{i}" for i in range(10))
COLUMNS = ("timestamp",) + CHANNELS
# Rows of the frames iter_blocks yields unless told: about 90 MiB each.
DEFAULT_BLOCK_RECORDS = 1 << 20


def _moment_text(value, name):
    """A start or end as the text the decoder parses."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, _datetime.datetime):
        if value.tzinfo is not None:
            raise ValueError(f"{name}: the recorder's clock has no time zone; give a naive datetime")
        if value.microsecond:
            raise ValueError(f"{name}: the recorder's clock counts whole seconds")
        return value.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(value, _datetime.date):
        return value.strftime("%Y-%m-%d")
    raise ValueError(f"{name} must be a text, a datetime.date or a datetime.datetime, "
                     f"not {type(value).__name__}")


def _time_range(start, end):
    """start and end as the texts the decoder takes, checked now: a bad range
    is reported at the call, not when the first block is read."""
    start, end = _moment_text(start, "start"), _moment_text(end, "end")
    _check_range(start, end)
    return start, end


def _missing_value(missing):
    if isinstance(missing, bool) or not isinstance(missing, _numbers.Real):
        raise ValueError(f"missing must be a number, not {missing!r}")
    return float(missing)


def _open(path):
    return Reader(_os.fspath(path))


def _attrs(reader):
    """What a frame keeps of its file in DataFrame.attrs."""
    return {
        "path": _os.fsdecode(reader.path),
        "header": reader.header,
        "records": reader.record_count,
        "trailing_bytes": reader.trailing_bytes,
        "missing_header_bytes": reader.missing_header_bytes,
    }


def _frame(timestamps, channels, first_row, attrs):
    import pandas as pd

    # Both arrays become the frame's blocks as they are, with no copy: the
    # (rows, 10) array in Fortran order is the block of floats. (Inserting the
    # timestamps into the frame of channels would copy them.)
    index = pd.RangeIndex(first_row, first_row + len(timestamps))
    times = pd.DataFrame({"timestamp": pd.Series(timestamps, index=index, copy=False)}, copy=False)
    samples = pd.DataFrame(channels, columns=list(CHANNELS), index=index, copy=False)
    frame = pd.concat([times, samples], axis=1, copy=False)
    frame.attrs.update(attrs)
    return frame


def read_header(path):
    """The file's header and size: a dict with "path", "header" (the eleven
    values, bytes 0..10), "records", "trailing_bytes" (after the last whole
    record) and "missing_header_bytes" (of a file shorter than the header)."""
    return _attrs(_open(path))


def read_arrays(path, *, start=None, end=None, missing=_math.nan):
    """The whole file as a dict of numpy arrays: "timestamp" (datetime64[ns])
    and "ch0" ... "ch9" (float64). Needs no pandas."""
    start, end = _time_range(start, end)
    missing = _missing_value(missing)
    reader = _open(path)
    timestamps, channels = reader.read(reader.record_count, start=start, end=end, missing=missing)
    arrays = {"timestamp": timestamps}
    arrays.update((name, channels[:, i]) for i, name in enumerate(CHANNELS))
    return arrays


def read_frame(path, *, start=None, end=None, missing=_math.nan):
    """The whole file as a pandas.DataFrame: "timestamp", then "ch0" ... "ch9";
    attrs holds what read_header returns."""
    start, end = _time_range(start, end)
    missing = _missing_value(missing)
    reader = _open(path)
    timestamps, channels = reader.read(reader.record_count, start=start, end=end, missing=missing)
    return _frame(timestamps, channels, 0, _attrs(reader))


def _check_records(records):
    if isinstance(records, bool) or not isinstance(records, _numbers.Integral) or records < 1:
        raise ValueError(f"records must be a whole number above 0, not {records!r}")
    return int(records)


def iter_blocks(path, records=DEFAULT_BLOCK_RECORDS, *, start=None, end=None,
                missing=_math.nan):
    """The file as DataFrames of at most `records` rows each, so that a file of
    any size is processed in fixed memory. Each frame covers the next `records`
    records of the file (with a time range, those of them in the range; blocks
    left empty by the range are not yielded). The index continues from block to
    block, so pandas.concat of the blocks equals read_frame; attrs as read_frame's.

    The file is opened (and a missing file reported) at the call, not at the
    first block."""
    records = _check_records(records)
    start, end = _time_range(start, end)
    missing = _missing_value(missing)
    reader = _open(path)
    return _blocks(reader, records, start, end, missing)


def _blocks(reader, records, start, end, missing):
    attrs = _attrs(reader)
    rows = 0
    while reader.position < reader.record_count:
        timestamps, channels = reader.read(records, start=start, end=end, missing=missing)
        if len(timestamps) == 0:
            continue
        yield _frame(timestamps, channels, rows, attrs)
        rows += len(timestamps)


def read_records(path, first, count, *, start=None, end=None, missing=_math.nan):
    """Records first ... first + count - 1 of the file (fewer at its end) as a
    DataFrame, with a time range only those of them in the range; attrs as
    read_frame's. Without a range the index is each record's place in the
    file. The parts of a file that recconvert.dask reads in parallel."""
    if isinstance(first, bool) or not isinstance(first, _numbers.Integral) or first < 0:
        raise ValueError(f"first must be a whole number of at least 0, not {first!r}")
    count = _check_records(count)
    start, end = _time_range(start, end)
    missing = _missing_value(missing)
    reader = _open(path)
    reader.seek(first)
    first_row = reader.position if start is None and end is None else 0
    timestamps, channels = reader.read(count, start=start, end=end, missing=missing)
    return _frame(timestamps, channels, first_row, _attrs(reader))
