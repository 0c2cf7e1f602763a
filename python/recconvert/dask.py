"""Many recorder files as one dask.dataframe, decoded where Dask runs its tasks.

    import recconvert.dask
    frame = recconvert.dask.read_rec("logs/**/*.rec", columns=["timestamp", "ch0"])
    frame.groupby(frame.timestamp.dt.date).ch0.mean().compute()

Each file is split into partitions of at most ``blocksize`` bytes of records,
so that a large file is read by several workers at once and no partition
outgrows a worker's memory. The partitions' rows and columns are
read_frame's; the index is each record's place in its file, or with
``index_col="timestamp"`` its time, with divisions known when the files are
in time order. Every worker needs recconvert installed (or on its PYTHONPATH)
and the files under the same paths or URLs.
"""
from __future__ import annotations

import enum
import errno
import glob
import math
import os
from typing import (TYPE_CHECKING, Any, Dict, Iterable, List, NamedTuple, Optional, Sequence,
                    Tuple, Union)

import numpy as np

try:
    from dask.dataframe.core import DataFrame
    from dask.dataframe.io.io import from_map, from_pandas
    from dask.dataframe.io.utils import DataFrameIOFunction
    from dask.delayed import delayed
    from dask.utils import parse_bytes
except ImportError as missing:  # said plainly: "No module named 'dask'" names no remedy
    raise ImportError("recconvert.dask needs Dask's dataframe "
                      "(Debian: apt install python3-dask python3-distributed; "
                      f"the import failed: {missing})", name=missing.name) from missing

import recconvert
from recconvert import _errors, _inputs, _options
from recconvert._options import DTypeArg, IndexCol, Moment
from recconvert._recconvert import Decoding

if TYPE_CHECKING:
    import pandas as pd

__all__ = ["read_rec", "DEFAULT_RECORDS_PER_PARTITION", "DEFAULT_BLOCKSIZE"]

# Records per partition unless told: 1,048,576 records make a partition of
# 88 MiB in float64 (48 MiB in float32) from 28 MiB of file, within the
# 100 MB or so Dask recommends for a partition, so that no file, however
# large, becomes one partition that a worker must hold whole. Three columns
# of 3,000,000 records summed on two cores (medians of 3): partitions of 2^20
# records 0.35 s, 2^18 0.43 s, 2^16 0.74 s (each partition costs the
# scheduler more than its decoding), the file as one partition 0.47 s.
DEFAULT_RECORDS_PER_PARTITION = 1 << 20
# The same in bytes of file, blocksize's default (28 MiB).
DEFAULT_BLOCKSIZE = DEFAULT_RECORDS_PER_PARTITION * recconvert._recconvert.RECORD_SIZE
# Records read at a time from either end of a partition for its first and
# last real moment: the planning of a time index reads a few of them a
# partition, not the partition.
_TIME_PROBE_RECORDS = 64


class _NoDefault(enum.Enum):
    """An argument not given, told apart from None (which means something)."""
    no_default = "no_default"

    def __repr__(self) -> str:
        return "<no_default>"


_no_default = _NoDefault.no_default

UrlPath = Union[str, "os.PathLike[str]", Sequence[Union[str, "os.PathLike[str]"]]]


class _PlannedFile(NamedTuple):
    """A file as the plan saw it: from its size, a listing tells, or for a
    compressed one from the file opened, whose records are known once it is
    decompressed."""
    source: _inputs.Source
    records: int
    version: Tuple[Any, ...]
    trailing_bytes: int
    missing_header_bytes: int
    compression: Optional[str]  # the format it is decompressed from, as Reader's

    @property
    def path(self) -> Optional[str]:
        return self.source.name


class _Part(NamedTuple):
    source: _inputs.Source
    first: int
    records: int
    version: Tuple[Any, ...]


def _planned_file(source: Any) -> _PlannedFile:
    version = source.version()
    if _inputs.compression_of_name(source.name or ""):
        with source.open() as reader:
            return _PlannedFile(source, reader.record_count, version, reader.trailing_bytes,
                                reader.missing_header_bytes, reader.compression)
    size = version[0]
    body = max(size - recconvert._recconvert.HEADER_SIZE, 0)
    return _PlannedFile(source, body // recconvert._recconvert.RECORD_SIZE, version,
                        body % recconvert._recconvert.RECORD_SIZE,
                        max(recconvert._recconvert.HEADER_SIZE - size, 0), None)


def _no_match(pattern: str) -> recconvert.RecorderFileError:
    """A glob that matches nothing, as the missing file it names: a
    FileNotFoundError as well."""
    return _errors.file_error(errno.ENOENT, "no file matches the pattern", pattern)


def _local_paths(pattern: str) -> List[str]:
    """A path, or a glob pattern's matches sorted (** across folders)."""
    pattern = os.path.expanduser(pattern)
    if not glob.has_magic(pattern):
        return [pattern]
    matches = sorted(glob.glob(pattern, recursive=True))
    if not matches:
        raise _no_match(pattern)
    return matches


def _sources_of_pattern(pattern: str, storage_options: Optional[Dict[str, Any]]) -> List[Any]:
    if _inputs.is_url(pattern) and _inputs.protocol_of(pattern) not in _inputs._LOCAL_PROTOCOLS:
        fsspec = _inputs.fsspec_module()
        with _inputs.failures_of(pattern, *_inputs.FSSPEC_ARGUMENT_ERRORS):
            fs, _, paths = fsspec.core.get_fs_token_paths(pattern, mode="rb",
                                                          storage_options=storage_options)
        if not paths:
            raise _no_match(pattern)
        return [_inputs.Url(fs.unstrip_protocol(path), storage_options) for path in sorted(paths)]
    if storage_options:
        raise ValueError("storage_options are for URLs that fsspec opens, not for local files")
    if _inputs.is_url(pattern):
        pattern = _inputs.local_path_of_url(pattern)
    return [_inputs.LocalFile(path) for path in _local_paths(pattern)]


def _patterns(urlpath: UrlPath) -> List[str]:
    """The paths, URLs and glob patterns named: one, or a list of them,
    checked as every reader checks a path."""
    if isinstance(urlpath, _inputs.PATH_TYPES):
        return [os.fsdecode(_inputs.fspath(urlpath))]
    if not isinstance(urlpath, Iterable):
        raise ValueError("urlpath must be a path, a URL, a glob pattern or a list of them, "
                         f"not {type(urlpath).__name__}")
    patterns = []
    for item in urlpath:
        if not isinstance(item, _inputs.PATH_TYPES):
            raise ValueError(f"not a path or URL: {type(item).__name__}")
        patterns.append(os.fsdecode(_inputs.fspath(item)))
    if not patterns:
        raise ValueError("no recorder files given")
    return patterns


def _plan(patterns: Sequence[str],
          storage_options: Optional[Dict[str, Any]]) -> List[_PlannedFile]:
    """Every file named, with its size and version now. Runs where read_rec
    is called, or as a task where the data is."""
    return [_planned_file(source) for pattern in patterns
            for source in _sources_of_pattern(pattern, storage_options)]


def _parts(files: Sequence[_PlannedFile], records_per_partition: Optional[int],
           nrows: Optional[int]) -> List[_Part]:
    """The partitions: each file's records in turn, at most nrows in all.
    A file without records still gives its (empty) partition, and a
    compressed one a single partition: its records are reached only by
    decompressing all before them."""
    parts: List[_Part] = []
    left = math.inf if nrows is None else nrows
    for file in files:
        step = (records_per_partition if not file.compression else None) or max(file.records, 1)
        for first in range(0, max(file.records, 1), step):
            if left <= 0:
                return parts
            count = int(min(step, max(file.records - first, 1), left))
            parts.append(_Part(file.source, first, count, file.version))
            left -= min(count, file.records - first)
    return parts


def _divisions(parts: Sequence[_Part], files: Sequence[_PlannedFile],
               opts: _options.Options) -> Optional[Tuple[int, ...]]:
    """Known where the index rises through all partitions: one file, every
    record a row (no time range), no partition empty."""
    if len(files) != 1 or opts.ranged or files[0].records == 0:
        return None
    last = parts[-1]
    return tuple(part.first for part in parts) + (last.first + last.records - 1,)


Moment64 = np.datetime64


def _probe(reader: Any, first: int, stop: int, last: bool) -> Optional[Moment64]:
    """The first (or last) real moment among records first ... stop - 1,
    read a few records at a time from that end."""
    decoding = Decoding(start=_options.FIRST_MOMENT, missing=0.0, channels=[], timestamps=True,
                        max_rows=_options.MOST if last else 1)
    while first < stop:
        at = max(first, stop - _TIME_PROBE_RECORDS) if last else first
        count = min(_TIME_PROBE_RECORDS, stop - at)
        reader.seek(at)
        times, _ = reader.read(count, decoding)
        if len(times):
            moment: Moment64 = times[-1] if last else times[0]
            return moment
        if last:
            stop = at
        else:
            first = at + count
    return None


def _time_bounds(parts: Sequence[_Part]) -> List[Optional[Tuple[Moment64, Moment64]]]:
    """Each partition's first and last real moment (None for one without),
    from a few records at its two ends: each file opened once."""
    bounds: List[Optional[Tuple[Moment64, Moment64]]] = []
    at = 0
    while at < len(parts):
        source = parts[at].source
        with source.open() as reader:
            while at < len(parts) and parts[at].source is source:
                part = parts[at]
                stop = min(part.first + part.records, reader.record_count)
                first = _probe(reader, part.first, stop, last=False)
                last = _probe(reader, part.first, stop, last=True)
                bounds.append(None if first is None or last is None else (first, last))
                at += 1
    return bounds


def _time_divisions(bounds: Sequence[Optional[Tuple[Moment64, Moment64]]]
                    ) -> Optional[Tuple[Any, ...]]:
    """Known where the partitions are in time order, each ending before the
    next begins (the files in time order): every partition's first moment,
    then the last one's last."""
    import pandas as pd

    if not bounds or any(b is None for b in bounds):
        return None
    known = [b for b in bounds if b is not None]
    for (first, last), following in zip(known, known[1:] + [None]):
        if last < first or (following is not None and not last < following[0]):
            return None
    return tuple(pd.Timestamp(first) for first, _ in known) + (pd.Timestamp(known[-1][1]),)


class _PartReader(DataFrameIOFunction):
    """Reads one partition; Dask gives it fewer columns when fewer are used."""

    def __init__(self, opts: _options.Options, columns: Tuple[str, ...],
                 path_column: Optional[str], paths: Tuple[str, ...]) -> None:
        self._opts = opts
        self._columns = columns
        self._path_column = path_column
        self._paths = paths
        self._path_codes = {path: code for code, path in enumerate(paths)}

    @property
    def columns(self) -> List[str]:
        return list(self._columns)

    def project_columns(self, columns: Iterable[str]) -> "_PartReader":
        # Dask names the columns it needs as a set: they are read in the
        # order of the frame's own, whatever order the set has.
        wanted = set(columns)
        projected = tuple(c for c in self._columns if c in wanted)
        if projected == self._columns:
            return self
        return _PartReader(self._opts, projected, self._path_column, self._paths)

    def _decoded(self) -> _options.Options:
        return self._opts._replace(
            columns=tuple(c for c in self._columns if c != self._path_column))

    def __call__(self, part: _Part) -> pd.DataFrame:
        frame = recconvert._read_planned(part.source, part.first, part.records, self._decoded(),
                                         part.version)
        return self._with_path(frame, part.source.name)

    def meta(self) -> pd.DataFrame:
        """An empty partition, made as the partitions are: the same columns
        in the same order, of the same dtypes."""
        decoded = self._decoded()
        dtype = np.float32 if decoded.dtype == "float32" else np.float64
        channels = [c for c in decoded.columns if c != "timestamp"]
        timestamps = np.empty(0, "datetime64[ns]") if decoded.timestamps else None
        frame = recconvert._frame(timestamps, np.empty((0, len(channels)), dtype=dtype, order="F"),
                                  decoded, 0, {})
        return self._with_path(frame, None)

    def _with_path(self, frame: pd.DataFrame, path: Optional[str]) -> pd.DataFrame:
        if self._path_column is None or self._path_column not in self._columns:
            return frame
        import pandas as pd

        codes = np.full(len(frame), self._path_codes[path] if path is not None else -1, np.int64)
        frame[self._path_column] = pd.Categorical.from_codes(codes, categories=self._paths)
        if list(frame.columns) == list(self._columns):
            return frame
        ordered: pd.DataFrame = frame[list(self._columns)]
        return ordered


def _path_column_name(include_path_column: Union[bool, str]) -> Optional[str]:
    if include_path_column is False:
        return None
    name = "path" if include_path_column is True else include_path_column
    if not isinstance(name, str) or name in _options.COLUMNS:
        raise ValueError("include_path_column must be True, False or a column name other than "
                         f"{', '.join(_options.COLUMNS)}, "
                         f"not {_options.shown(include_path_column)}")
    return name


def _partition_records(blocksize: Union[int, str, None, _NoDefault],
                       records_per_partition: Union[int, None, _NoDefault]) -> Optional[int]:
    """Records per partition, from blocksize in bytes (a number or a text
    such as "64MB", as Dask's readers take it) or from records_per_partition,
    its former count in records; None for a file a partition."""
    if blocksize is not _no_default and records_per_partition is not _no_default:
        raise ValueError("blocksize and records_per_partition both size the partitions: "
                         "give one of them")
    if records_per_partition is not _no_default:
        if records_per_partition is None:
            return None
        return _options.whole_number(records_per_partition, "records_per_partition", 1)
    if blocksize is _no_default:
        return DEFAULT_RECORDS_PER_PARTITION
    if blocksize is None:
        return None
    size = blocksize
    if isinstance(blocksize, str):
        try:
            size = parse_bytes(blocksize)
        except ValueError:
            raise ValueError(f"blocksize must be a size in bytes, such as 64000000 or \"64MB\", "
                             f"not {_options.shown(blocksize)}") from None
    size = _options.whole_number(size, "blocksize", recconvert._recconvert.RECORD_SIZE)
    return size // recconvert._recconvert.RECORD_SIZE


def read_rec(urlpath: UrlPath, *,
             blocksize: Union[int, str, None, _NoDefault] = _no_default,
             records_per_partition: Union[int, None, _NoDefault] = _no_default,
             start: Moment = None, end: Moment = None, missing: float = math.nan,
             columns: Optional[Iterable[str]] = None, nrows: Optional[int] = None,
             dtype: DTypeArg = None, index_col: IndexCol = None, invalid_times: str = "keep",
             usecols: Optional[Iterable[str]] = None,
             include_path_column: Union[bool, str] = False,
             storage_options: Optional[Dict[str, Any]] = None,
             plan_on_cluster: bool = False) -> DataFrame:
    """The records of many recorder files as one dask.dataframe.

    The files are listed and their sizes read now (the plan); each partition
    is read when computed, by the worker that runs it. A file that is missing,
    shorter or different by then raises RecorderFileError naming it, rather
    than giving fewer or other rows than planned.

    Parameters
    ----------
    urlpath : str, os.PathLike or list of them
        A path (``~`` expanded), a glob pattern (matches sorted, ``**``
        across folders), a URL or URL pattern fsspec opens (``file://``,
        ``memory://``, ``s3://``, ...), or a list of paths and URLs. Not
        bytes, as in read_frame.
    blocksize : int, str or None, default 29360128 (28 MiB)
        Each file is split into partitions of at most this many bytes of
        records (``"64MB"`` as well, as ``dask.dataframe.read_csv`` takes
        it; the default's 1,048,576 records make about 88 MiB of float64
        rows); None makes each file one partition, whatever its size.
    records_per_partition : int or None, optional
        The partitions' size counted in records instead, its former name
        (give one of the two).
    start, end : str, datetime.date, datetime.datetime, pandas.Timestamp or numpy.datetime64, optional
        Keep only the records of this time range, as read_frame does.
    missing : float, default NaN
        The value of a sample without value.
    columns, usecols : list of str, optional
        The columns to read, in the order wanted: ``"timestamp"``, ``"ch0"``
        ... ``"ch9"`` and the path column (usecols: pandas' name; give one).
        Dask also reads only the columns a computation uses.
    nrows : int, optional
        The first nrows records of the files, in order (not with a time
        range nor ``invalid_times="drop"``: how many rows each partition
        keeps is known only once read).
    dtype : {"float64", "float32"}, numpy dtype or dict of column to one, default "float64"
        The type of the channels' values, as read_frame takes it.
    index_col : {"timestamp", None}, default None
        ``"timestamp"`` indexes the rows by their time (a DatetimeIndex
        named ``timestamp``). The first and last real moment of each
        partition are then read when planning (a few records at its ends):
        where each partition ends before the next begins (files given in
        time order), the divisions are those moments, so ``.loc[t0:t1]``
        reads only the partitions that hold them; otherwise unknown.
    invalid_times : {"keep", "drop"}, default "keep"
        The records whose clock names no real moment: kept (``NaT``, which
        ``.loc`` by time does not find), or left out.
    include_path_column : bool or str, default False
        Add a categorical column of each row's file (its path or URL), named
        "path" or as given, as dask.dataframe.read_csv does.
    storage_options : dict, optional
        Passed to fsspec for URLs.
    plan_on_cluster : bool, default False
        List the files and read their sizes in a task on the Dask cluster
        rather than here, for files that only the workers can see.

    Returns
    -------
    dask.dataframe.DataFrame
        With read_frame's columns (and the path column), indexed by each
        record's place in its file, or by time (index_col). The divisions are
        known where that index rises through all partitions: by place, one
        file read without a time range; by time, partitions in time order.

    Raises
    ------
    RecorderFileError
        No file matches, or a file cannot be read (also an instance of the
        errno's own class, such as ``FileNotFoundError``); when computed, a
        file that changed since it was planned.
    ValueError
        An argument is out of range or of the wrong kind; a path holds a NUL.
    TypeError
        A path is given as ``bytes``, ``bytearray`` or ``memoryview``.
    ImportError
        (At ``import recconvert.dask``) Dask's dataframe is not installed.

    Warns
    -----
    RecorderWarning
        A file may be cut off (bytes after its last whole record, a short
        header), once for each such file, when planned.
    """
    partition_records = _partition_records(blocksize, records_per_partition)
    path_column = _path_column_name(include_path_column)
    allowed = _options.COLUMNS + ((path_column,) if path_column else ())
    wanted = _options.column_names(_options.chosen_columns(columns, usecols), allowed)
    opts = _options.options(start, end, missing, [c for c in wanted if c != path_column],
                            dtype, nrows, index_col=index_col, invalid_times=invalid_times)
    if opts.indexed:
        wanted = tuple(c for c in wanted if c != "timestamp")
    if opts.nrows is not None and opts.ranged:
        raise ValueError("nrows cannot be used with start, end or invalid_times=\"drop\" in "
                         "read_rec: the rows each partition keeps are known only once it is "
                         "read; use head() instead")
    patterns = _patterns(urlpath)
    if plan_on_cluster:
        files = delayed(_plan, pure=False)(patterns, storage_options).compute()
    else:
        files = _plan(patterns, storage_options)
    for file in files:
        _inputs.warn_if_cut_off(file)
    reader = _PartReader(opts, wanted, path_column,
                         tuple(dict.fromkeys(file.path for file in files if file.path)))
    parts = _parts(files, partition_records, opts.nrows)
    if not parts:  # nrows=0
        empty: DataFrame = from_pandas(reader.meta(), npartitions=1)
        return empty
    if opts.indexed:
        bounds = (delayed(_time_bounds, pure=False)(parts).compute() if plan_on_cluster
                  else _time_bounds(parts))
        divisions = _time_divisions(bounds)
    else:
        divisions = _divisions(parts, files, opts)
    frame: DataFrame = from_map(  # type: ignore[no-untyped-call]
        reader, parts, meta=reader.meta(), divisions=divisions,
        label="read-rec", enforce_metadata=False)
    return frame
