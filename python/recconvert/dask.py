"""Many recorder files as one dask.dataframe, decoded where Dask runs its tasks.

    import recconvert.dask
    frame = recconvert.dask.read_rec("logs/**/*.rec")
    frame.groupby(frame.timestamp.dt.date).ch0.mean().compute()

Each partition is one file, or with records_per_partition a range of a file's
records, so that a large file is read by several workers at once. The
partitions' rows and columns are read_frame's; the index is each record's
place in its file, so it repeats from file to file, and no divisions are
claimed. Every worker needs recconvert installed (or on its PYTHONPATH) and
the files under the same paths.
"""
import errno
import glob
import math
import os

import dask.dataframe as dd
import numpy as np

import recconvert


def _paths(paths_or_glob):
    """The files named: one path, a glob pattern (sorted matches, ** across
    folders), or a list of paths."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        text = os.fsdecode(paths_or_glob)
        if not glob.has_magic(text):
            return [text]
        matches = sorted(glob.glob(text, recursive=True))
        if not matches:
            raise recconvert.RecorderFileError(errno.ENOENT, "no file matches the pattern", text)
        return matches
    try:
        paths = [os.fsdecode(path) for path in paths_or_glob]
    except TypeError:
        raise ValueError("paths_or_glob must be a path, a glob pattern or a list of paths, "
                         f"not {type(paths_or_glob).__name__}") from None
    if not paths:
        raise ValueError("no recorder files given")
    return paths


def _parts(paths, records_per_partition):
    """(path, first record, record count) of each partition; a count of None
    stands for the whole file, which is then not opened here."""
    if records_per_partition is None:
        return [(path, 0, None) for path in paths]
    parts = []
    for path in paths:
        records = recconvert.read_header(path)["records"]
        # A file without records still gives its (empty) partition.
        for first in range(0, max(records, 1), records_per_partition):
            parts.append((path, first, records_per_partition))
    return parts


def _read_part(part, start, end, missing):
    path, first, count = part
    if count is None:
        return recconvert.read_frame(path, start=start, end=end, missing=missing)
    return recconvert.read_records(path, first, count, start=start, end=end, missing=missing)


def _meta():
    return recconvert._frame(np.empty(0, "datetime64[ns]"),
                             np.empty((0, len(recconvert.CHANNELS)), order="F"), 0, {})


def read_rec(paths_or_glob, *, records_per_partition=None, start=None, end=None,
             missing=math.nan):
    """A dask.dataframe of the records of every file, in the order of the
    paths (a glob's matches sorted), with read_frame's columns; start, end and
    missing as read_frame's. With records_per_partition, each file is split
    into partitions of that many records (its header is read here for its
    record count); otherwise each file is one partition, opened only by the
    worker that reads it."""
    if records_per_partition is not None:
        records_per_partition = recconvert._check_records(records_per_partition)
    # Checked here, so that a bad argument is reported at once, not by a worker.
    start, end = recconvert._time_range(start, end)
    missing = recconvert._missing_value(missing)
    parts = _parts(_paths(paths_or_glob), records_per_partition)
    return dd.from_map(_read_part, parts, args=(start, end, missing), meta=_meta(),
                       divisions=None, label="read-rec", enforce_metadata=False)
