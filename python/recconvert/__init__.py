"""Recorder files (*.rec) read straight into numpy and pandas.

The files are decoded by the same C++ decoder as rec2txt, with no text in
between, and the columns carry the meaning of rec2txt's CSV:

- ``timestamp`` (``datetime64[ns]``): the recorder's own clock, local time
  without a zone; ``NaT`` where the clock fields name no real moment (month 0
  or above 12, a day the month does not have, 29 February outside leap years,
  hour above 23, minute or second above 59).
- ``ch0`` ... ``ch9`` (``float64``, or ``float32`` with ``dtype``): each
  sample divided by ten, the value the text prints; ``missing`` (NaN unless
  chosen) for a sample without value.

One row per record, in file order, numbered from 0, or with
``index_col="timestamp"`` indexed by time (a ``DatetimeIndex``; rows
without a real moment ``NaT``, or left out with ``invalid_times="drop"``).
``start`` and ``end`` keep the records of a
time range, as rec2txt's ``--from`` and ``--to`` do: ``"2009-07-03"``,
``"2009-07-03T14:05"`` or ``"2009-07-03T14:05:09"``, a ``datetime.date``, a
``datetime.datetime``, a ``pandas.Timestamp`` or a ``numpy.datetime64``, both
ends included, a date alone as the end including its whole day; records
without a real moment are then left out.

A file is a path (``~`` expanded), a ``file://`` URL, any other URL fsspec
opens (``memory://``, ``s3://``, ... with ``storage_options``), an open binary
file object (``open(path, "rb")``, ``io.BytesIO``) read from its position on,
or a file descriptor. As with ``pandas.read_csv``, ``bytes`` (``bytearray``,
``memoryview``) are no path: a recorder file's bytes in memory are read from
``io.BytesIO(data)``, and a path held in bytes is given as
``os.fsdecode(path)`` (or an ``os.PathLike`` that gives bytes). A path with
a NUL character raises ``ValueError``, as ``open`` does. A path or URL ending
in ``.gz``, ``.xz``, ``.bz2`` or ``.zst`` is read through its decompressor; a
file object as it is given.

A file that cannot be read raises ``RecorderFileError``, an ``OSError`` with
``filename`` and ``strerror`` (the reason) whose class also follows its errno
(``FileNotFoundError``, ``PermissionError``, ``IsADirectoryError``, ...),
however the file was given: what a descriptor, a file object or fsspec
raises is one too. Bad arguments raise ``ValueError`` at the call. A file that may be cut off (bytes
after its last whole record, or a short header) gives a ``RecorderWarning``.
Decoding runs without the GIL, so threads read files in parallel.
"""
from __future__ import annotations

import contextlib as _contextlib
import math as _math
from types import TracebackType
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterable, Iterator, Optional, Tuple, Type,
                    TypeVar)

import numpy as _np
import numpy.typing as _npt

from . import _errors
from ._errors import RecorderFileError, RecorderWarning
from ._inputs import FileLike, Source, source_of, warn_of_the_file
from ._options import (CHANNELS, COLUMNS, DTypeArg, IndexCol, Moment, Options, options,
                       whole_number)
from ._recconvert import Reader

from ._version import __version__

if TYPE_CHECKING:
    import pandas as pd

__all__ = ["read_frame", "read_arrays", "iter_blocks", "BlockReader", "read_records",
           "read_header", "Reader", "RecorderFileError", "RecorderWarning", "CHANNELS", "COLUMNS",
           "__version__"]

# The RecorderFileError classes of each errno class, by their names, so that
# an error raised in a Dask worker is unpickled as the same class.
globals().update({cls.__name__: cls for cls in _errors._RECORDER_CLASSES.values()})

# Rows of the frames iter_blocks yields unless told: about 90 MiB each.
DEFAULT_BLOCK_RECORDS = 1 << 20
# Records read at a time for a range or nrows, so that a short range of a
# large file in a file object is not read into memory whole.
_RANGE_READ_RECORDS = 1 << 20


def _attrs(reader: Any) -> Dict[str, Any]:
    """What a frame keeps of its file in DataFrame.attrs."""
    path = reader.path
    return {
        "path": None if path is None else str(path) if not isinstance(path, bytes) else path,
        "header": reader.header,
        "records": reader.record_count,
        "trailing_bytes": reader.trailing_bytes,
        "missing_header_bytes": reader.missing_header_bytes,
    }


def _frame(timestamps: Any, channels: Any, opts: Options, first_row: int,
           attrs: Dict[str, Any]) -> pd.DataFrame:
    """A DataFrame of the decoder's arrays, its columns in the order asked,
    indexed by row number from first_row or by the timestamps."""
    import pandas as pd

    # The arrays become the frame's blocks as they are, with no copy: the
    # (rows, channels) array in Fortran order (or a slice of its columns) is
    # a block of floats. (Inserting the timestamps into a frame of channels
    # would copy them.)
    rows = len(channels)
    columns = opts.columns
    index = (pd.DatetimeIndex(timestamps, name="timestamp", copy=False) if opts.indexed
             else pd.RangeIndex(first_row, first_row + rows))
    names = [name for name in columns if name != "timestamp"]
    at = columns.index("timestamp") if "timestamp" in columns else len(columns)
    pieces = []
    if at > 0:
        pieces.append(pd.DataFrame(channels[:, :at], columns=names[:at], index=index, copy=False))
    if "timestamp" in columns:
        pieces.append(pd.DataFrame({"timestamp": pd.Series(timestamps, index=index, copy=False)},
                                   copy=False))
        if at < len(names):
            pieces.append(pd.DataFrame(channels[:, at:], columns=names[at:], index=index,
                                       copy=False))
    frame = (pd.concat(pieces, axis=1, copy=False) if len(pieces) > 1
             else pieces[0] if pieces else pd.DataFrame(index=index))
    for name in (c for c in opts.casts if c in columns):
        frame[name] = frame[name].astype(_np.float32)
    frame.attrs.update(attrs.items())
    return frame


def _read_selected(reader: Any, records: int, opts: Options) -> Tuple[Any, Any]:
    """The rows of the next `records` records of an open file: with a range
    and nrows, read in parts until nrows rows are found."""
    if not (opts.ranged and opts.nrows is not None) or isinstance(reader, Reader):
        whole: Tuple[Any, Any] = reader.read(records, opts.decoding())
        return whole
    import numpy as np

    parts = []
    left, rows = records, opts.nrows
    while True:
        part = reader.read(min(left, _RANGE_READ_RECORDS), opts.decoding(rows))
        parts.append(part)
        left -= min(left, _RANGE_READ_RECORDS)
        rows -= len(part[1])
        if left == 0 or rows == 0:
            break
    timestamps = None if parts[0][0] is None else np.concatenate([p[0] for p in parts])
    return timestamps, np.asfortranarray(np.concatenate([p[1] for p in parts]))


def _open(file: FileLike, storage_options: Optional[Dict[str, Any]]) -> Any:
    return source_of(file, storage_options).open()


def _read_whole(file: FileLike, storage_options: Optional[Dict[str, Any]],
                opts: Options) -> Tuple[Any, Any, Dict[str, Any]]:
    """A whole file's selected rows, (timestamps, channels, attrs); a file
    that may be cut off is warned about."""
    with _open(file, storage_options) as reader:
        warn_of_the_file(reader)
        timestamps, channels = _read_selected(reader, reader.record_count, opts)
        return timestamps, channels, _attrs(reader)


_FILE_PARAMETERS = """\
    filepath_or_buffer : str, os.PathLike, binary file object or int
        The recorder file: a path (``~`` expanded), a ``file://`` URL, any
        other URL fsspec opens (needs fsspec), an open binary file object
        (read from its position on; one that cannot seek is read whole
        first), or a file descriptor. Not bytes: data in memory is read from
        ``io.BytesIO(data)``, a path held in bytes is ``os.fsdecode(path)``."""

_READ_PARAMETERS = """\
    start, end : str, datetime.date, datetime.datetime, pandas.Timestamp or numpy.datetime64, optional
        Keep only the records of this time range, both ends included; a
        date alone as the end includes its whole day. Records without a real
        moment are then left out.
    missing : float, default NaN
        The value of a sample without value.
    columns, usecols : list of str, optional
        The columns to read, in the order wanted, from ``"timestamp"`` and
        ``"ch0"`` ... ``"ch9"``; only those channels are decoded. All unless
        given. ``usecols`` is pandas' name for the same (give one of them).
    nrows : int, optional
        Read at most this many rows (of the time range, if one is given;
        of the rows kept, with ``invalid_times="drop"``).
    dtype : {"float64", "float32"}, numpy dtype or dict of column to one, default "float64"
        The type of the channels' values. ``float32`` halves their memory;
        each value is the float64 value rounded, as numpy rounds it. A dict
        (``{"ch0": "float32"}``, as pandas takes it) gives the channels it
        names their type, the others float64; ``"timestamp"`` may be named
        only as ``"datetime64[ns]"``.
    invalid_times : {"keep", "drop"}, default "keep"
        The records whose clock fields name no real moment: kept, with
        ``NaT`` as their timestamp, or left out.
    storage_options : dict, optional
        Passed to fsspec for a URL (credentials, endpoints, ...)."""

_INDEX_PARAMETERS = """\
    index_col : {"timestamp", None}, default None
        ``"timestamp"`` makes the timestamps the index, a
        ``pandas.DatetimeIndex`` named ``timestamp`` (and no column), so
        ``resample`` and ``.loc[time]`` work; ``NaT`` where a record names
        no real moment, unless ``invalid_times="drop"``. None numbers the
        rows from 0."""

_RAISES = """\
    RecorderFileError
        The file cannot be opened or read, or changed while it was read; also
        an instance of the errno's own class (``FileNotFoundError``,
        ``PermissionError``, ``IsADirectoryError``, ...). Whatever fails: a
        path, a descriptor, a file object or fsspec's file system.
    ValueError
        An argument is out of range or of the wrong kind; a path holds a NUL.
    TypeError
        The file is given as ``bytes``, ``bytearray`` or ``memoryview``.

    Warns
    -----
    RecorderWarning
        The file may be cut off: bytes after its last whole record, or a
        header shorter than 12 bytes."""


_Function = TypeVar("_Function", bound=Callable[..., Any])


def _document(function: _Function) -> _Function:
    """Fills in the parameters, raises and warns that the readers share."""
    function.__doc__ = (function.__doc__ or "").format(
        file=_FILE_PARAMETERS, read=_READ_PARAMETERS, index=_INDEX_PARAMETERS, raises=_RAISES)
    return function


@_document
def read_header(filepath_or_buffer: FileLike, *,
                storage_options: Optional[Dict[str, Any]] = None) -> Dict[str, Any]:
    """The file's header and size, without reading its records.

    Parameters
    ----------
{file}
    storage_options : dict, optional
        Passed to fsspec for a URL.

    Returns
    -------
    dict
        ``"path"``, ``"header"`` (the eleven values of bytes 0..10),
        ``"records"``, ``"trailing_bytes"`` (after the last whole record)
        and ``"missing_header_bytes"`` (of a file shorter than the header):
        what a frame's ``attrs`` holds.

    Raises
    ------
    RecorderFileError
        The file cannot be opened or read; also an instance of the errno's
        own class (``FileNotFoundError``, ``PermissionError``, ...).
    ValueError
        An argument is of the wrong kind; a path holds a NUL.
    TypeError
        The file is given as ``bytes``, ``bytearray`` or ``memoryview``.
    """
    with _open(filepath_or_buffer, storage_options) as reader:
        return _attrs(reader)


@_document
def read_arrays(filepath_or_buffer: FileLike, *, start: Moment = None, end: Moment = None,
                missing: float = _math.nan, columns: Optional[Iterable[str]] = None,
                nrows: Optional[int] = None, dtype: DTypeArg = None,
                invalid_times: str = "keep", usecols: Optional[Iterable[str]] = None,
                storage_options: Optional[Dict[str, Any]] = None
                ) -> Dict[str, _npt.NDArray[Any]]:
    """The whole file as numpy arrays, without pandas.

    Parameters
    ----------
{file}
{read}

    Returns
    -------
    dict of str to numpy.ndarray
        ``"timestamp"`` (``datetime64[ns]``) and ``"ch0"`` ... ``"ch9"``, or
        the columns asked for, in that order.

    Raises
    ------
{raises}
    """
    opts = options(start, end, missing, columns, dtype, nrows, invalid_times=invalid_times,
                   usecols=usecols)
    timestamps, channels, _ = _read_whole(filepath_or_buffer, storage_options, opts)
    arrays: Dict[str, _npt.NDArray[Any]] = {} if timestamps is None else {"timestamp": timestamps}
    names = [name for name in opts.columns if name != "timestamp"]
    arrays.update((name, channels[:, i].astype(_np.float32) if name in opts.casts
                   else channels[:, i]) for i, name in enumerate(names))
    return {name: arrays[name] for name in opts.columns}


@_document
def read_frame(filepath_or_buffer: FileLike, *, start: Moment = None, end: Moment = None,
               missing: float = _math.nan, columns: Optional[Iterable[str]] = None,
               nrows: Optional[int] = None, dtype: DTypeArg = None,
               index_col: IndexCol = None, invalid_times: str = "keep",
               usecols: Optional[Iterable[str]] = None,
               storage_options: Optional[Dict[str, Any]] = None) -> pd.DataFrame:
    """The whole file as a pandas.DataFrame.

    Parameters
    ----------
{file}
{read}
{index}

    Returns
    -------
    pandas.DataFrame
        ``"timestamp"``, then ``"ch0"`` ... ``"ch9"`` (or the columns asked
        for), one row per record, indexed from 0 (or by the timestamps,
        with ``index_col="timestamp"``); ``attrs`` holds what read_header
        returns.

    Raises
    ------
{raises}

    Examples
    --------
    >>> frame = recconvert.read_frame("day1.rec", columns=["timestamp", "ch0"],
    ...                               start="2009-07-03T14:00", dtype="float32")
    >>> by_minute = recconvert.read_frame("day1.rec", index_col="timestamp",
    ...                                   invalid_times="drop").resample("1min").mean()
    """
    opts = options(start, end, missing, columns, dtype, nrows, index_col=index_col,
                   invalid_times=invalid_times, usecols=usecols)
    timestamps, channels, attrs = _read_whole(filepath_or_buffer, storage_options, opts)
    return _frame(timestamps, channels, opts, 0, attrs)


class BlockReader:
    """The blocks of a file, as ``pandas.read_csv(chunksize=...)`` gives them:
    iterate it for DataFrames of at most `chunksize` records each, or take
    them one by one with get_chunk. It holds the file open until the last
    block is read or it is closed: use it in a ``with`` block, or call
    close(). iter_blocks makes it."""

    def __init__(self, opened: _contextlib.ExitStack, reader: Any, chunksize: int,
                 opts: Options) -> None:
        self._opened = opened
        self._reader = reader
        self._chunksize = chunksize
        self._opts = opts
        self._attrs = _attrs(reader)
        self._rows = 0
        self._closed = False

    def __iter__(self) -> BlockReader:
        return self

    def __next__(self) -> pd.DataFrame:
        return self.get_chunk()

    def get_chunk(self, size: Optional[int] = None) -> pd.DataFrame:
        """The next block: of the next `size` records of the file (chunksize
        unless given), those of the time range if one is given; blocks left
        empty by the range are passed over. Raises StopIteration after the
        last, and closes the file then."""
        records = self._chunksize if size is None else whole_number(size, "size", 1)
        if self._closed:
            raise ValueError("I/O operation on closed file")
        opts = self._opts
        reader = self._reader
        while reader.position < reader.record_count:
            if opts.nrows is not None and self._rows == opts.nrows:
                break
            left = None if opts.nrows is None else opts.nrows - self._rows
            timestamps, channels = reader.read(records, opts.decoding(left))
            if len(channels) == 0:
                continue
            frame = _frame(timestamps, channels, opts, self._rows, self._attrs)
            self._rows += len(channels)
            return frame
        self.close()
        raise StopIteration

    def close(self) -> None:
        """Closes the file; closing again does nothing."""
        self._closed = True
        self._opened.close()

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> BlockReader:
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()


@_document
def iter_blocks(filepath_or_buffer: FileLike, chunksize: Optional[int] = None, *,
                start: Moment = None, end: Moment = None, missing: float = _math.nan,
                columns: Optional[Iterable[str]] = None, nrows: Optional[int] = None,
                dtype: DTypeArg = None, index_col: IndexCol = None,
                invalid_times: str = "keep", usecols: Optional[Iterable[str]] = None,
                records: Optional[int] = None,
                storage_options: Optional[Dict[str, Any]] = None) -> BlockReader:
    """The file as DataFrames of at most `chunksize` rows each, so that a file
    of any size is processed in fixed memory.

    The file is opened (and a missing file reported, a cut-off file warned
    about) at the call, not at the first block. A file that changes between
    two blocks raises RecorderFileError instead of yielding rows that mix its
    old and new bytes.

    Parameters
    ----------
{file}
    chunksize : int, default 1048576
        Records of the file per block (about 90 MiB of float64 rows).
    records : int, optional
        The former name of chunksize, still taken (give one of them).
{read}
{index}

    Returns
    -------
    BlockReader
        An iterator of the blocks that closes the file when done, and also
        as ``with`` ends or at close().

    Yields
    ------
    pandas.DataFrame
        Each covers the next `chunksize` records of the file (with a time
        range, those of them in the range; blocks left empty by the range
        are not yielded). The index continues from block to block (row
        numbers, or the timestamps with ``index_col="timestamp"``), so
        ``pandas.concat`` of the blocks equals read_frame; ``attrs`` as
        read_frame's.

    Raises
    ------
{raises}

    Examples
    --------
    >>> with recconvert.iter_blocks("year.rec", chunksize=100_000, usecols=["ch0"]) as blocks:
    ...     total = sum(block["ch0"].sum() for block in blocks)
    """
    if records is not None and chunksize is not None:
        raise ValueError("records is the former name of chunksize: give one of them")
    size = records if records is not None else chunksize
    size = whole_number(DEFAULT_BLOCK_RECORDS if size is None else size,
                        "records" if records is not None else "chunksize", 1)
    opts = options(start, end, missing, columns, dtype, nrows, index_col=index_col,
                   invalid_times=invalid_times, usecols=usecols)
    opened = _contextlib.ExitStack()
    try:
        reader = opened.enter_context(_open(filepath_or_buffer, storage_options))
        warn_of_the_file(reader)
        return BlockReader(opened, reader, size, opts)
    except BaseException:
        opened.close()
        raise


@_document
def read_records(filepath_or_buffer: FileLike, first: int, count: int, *, start: Moment = None,
                 end: Moment = None, missing: float = _math.nan,
                 columns: Optional[Iterable[str]] = None, dtype: DTypeArg = None,
                 invalid_times: str = "keep", usecols: Optional[Iterable[str]] = None,
                 storage_options: Optional[Dict[str, Any]] = None) -> pd.DataFrame:
    """Records first ... first + count - 1 of the file (fewer at its end) as
    a DataFrame: the parts of a file that recconvert.dask reads in parallel.

    Parameters
    ----------
{file}
    first : int
        The index of the first record, from 0.
    count : int
        How many records, at least 1.
{read}

    Returns
    -------
    pandas.DataFrame
        Read_frame's columns; with a time range only the records in the
        range. Without a range the index is each record's place in the
        file. ``attrs`` as read_frame's.

    Raises
    ------
{raises}
    """
    first = whole_number(first, "first", 0)
    count = whole_number(count, "count", 1)
    opts = options(start, end, missing, columns, dtype, invalid_times=invalid_times,
                   usecols=usecols)
    with _open(filepath_or_buffer, storage_options) as reader:
        warn_of_the_file(reader)
        return _records(reader, first, count, opts)


def _records(reader: Any, first: int, count: int, opts: Options) -> pd.DataFrame:
    reader.seek(min(first, reader.record_count))
    first_row = reader.position if not opts.ranged else 0
    timestamps, channels = reader.read(count, opts.decoding())
    return _frame(timestamps, channels, opts, first_row, _attrs(reader))


def _read_planned(source: Source, first: int, count: int, opts: Options,
                  version: Tuple[Any, ...]) -> pd.DataFrame:
    """A part of a file planned earlier: the file must still be the version
    planned, or its rows would not be those the plan counted."""
    with source.open() as reader:
        now = reader.version if isinstance(reader, Reader) else source.version()  # type: ignore
        if tuple(now) != tuple(version):
            raise _errors.changed_since_planned(source.name or "")
        return _records(reader, first, count, opts)
