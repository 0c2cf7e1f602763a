"""recconvert.dask.read_rec: partitions as planned, and on a real cluster of
two worker processes the same rows as read_frame, file by file."""
import errno
import logging
import os

import dask
import pandas as pd
import pytest

import recconvert
import recconvert.dask
from conftest import CHANNELS, recgen, record, write_file

# Records per file: a long one, a short one, one without records.
FILES = {"a.rec": 2500, "b.rec": 700, "c.rec": 0}


@pytest.fixture
def files(tmp_path):
    paths = []
    for seed, (name, records) in enumerate(FILES.items()):
        paths.append(recgen(tmp_path / name, records, "random", seed=seed + 1))
    return paths


def per_file(frame, paths):
    """The dask frame's rows cut back into files, in order."""
    whole = frame.compute(scheduler="synchronous")
    parts, at = [], 0
    for path in paths:
        records = recconvert.read_header(path)["records"]
        parts.append(whole.iloc[at:at + records])
        at += records
    assert at == len(whole)
    return parts


@pytest.mark.parametrize("records_per_partition, partitions", [
    (None, 3),       # one a file
    (1000, 3 + 1 + 1),
    (700, 4 + 1 + 1),
    (5000, 3),
])
def test_partitions_and_rows(tmp_path, files, records_per_partition, partitions):
    frame = recconvert.dask.read_rec(str(tmp_path / "*.rec"),
                                     records_per_partition=records_per_partition)
    assert frame.npartitions == partitions
    assert not frame.known_divisions
    assert list(frame.columns) == ["timestamp"] + CHANNELS
    assert list(frame.dtypes) == ["datetime64[ns]"] + ["float64"] * 10
    for part, path in zip(per_file(frame, files), files):
        pd.testing.assert_frame_equal(part, recconvert.read_frame(path), check_exact=True)


def test_list_of_paths_range_and_missing_marker(tmp_path, files):
    # Two clocks in range, one outside, one no real moment, across two files.
    first = write_file(tmp_path / "x.rec", record([1] * 10, clock=(2009, 7, 3, 0, 0, 0)),
                       record([2] * 10, clock=(2009, 7, 4, 0, 0, 0)))
    second = write_file(tmp_path / "y.rec", record([3] * 10, clock=(2009, 2, 29, 0, 0, 0)),
                        record([4, 5] + [b"\x80\x00"] * 8, clock=(2009, 7, 3, 23, 59, 59)))
    frame = recconvert.dask.read_rec([first, second], records_per_partition=1,
                                     end="2009-07-03", missing=-1.0)
    result = frame.compute(scheduler="synchronous")
    assert result["timestamp"].tolist() == [pd.Timestamp("2009-07-03"),
                                            pd.Timestamp("2009-07-03T23:59:59")]
    assert result["ch0"].tolist() == [0.1, 0.4] and result["ch9"].tolist() == [0.1, -1.0]


@pytest.mark.parametrize("argument, error", [
    ("no-such-dir/*.rec", recconvert.RecorderFileError),
    ([], ValueError),
    (42, ValueError),
])
def test_nothing_to_read_is_reported_at_once(tmp_path, argument, error):
    with pytest.raises(error) as raised:
        recconvert.dask.read_rec(str(tmp_path / argument) if isinstance(argument, str) else argument)
    if error is recconvert.RecorderFileError:
        assert raised.value.errno == errno.ENOENT


@pytest.mark.parametrize("arguments", [dict(records_per_partition=0), dict(start="2009-13-01"),
                                       dict(missing="x")])
def test_bad_arguments_are_reported_at_once(files, arguments):
    with pytest.raises(ValueError):
        recconvert.dask.read_rec(files, **arguments)


def test_local_cluster_of_two_worker_processes_reads_as_read_frame(tmp_path, files):
    from distributed import Client, LocalCluster

    # Each step has a time limit, and the cluster is closed whatever happens,
    # so a cluster that cannot start or a worker that dies fails the test
    # instead of hanging the suite (CTest's timeout is the last guard).
    with dask.config.set({"distributed.comm.timeouts.connect": "30s"}):
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               dashboard_address=":0", silence_logs=logging.ERROR)
        try:
            client = Client(cluster, timeout=60)
            try:
                client.wait_for_workers(2, timeout=60)
                frame = recconvert.dask.read_rec(str(tmp_path / "*.rec"),
                                                 records_per_partition=600)
                result = client.compute(frame).result(timeout=120)
                # The partitions were read in the worker processes, not here.
                readers = client.run(os.getpid)
            finally:
                client.close(timeout=30)
        finally:
            cluster.close(timeout=30)
    assert len(readers) == 2 and os.getpid() not in readers.values()
    at = 0
    for path in files:
        expected = recconvert.read_frame(path)
        part = result.iloc[at:at + len(expected)]  # indexed by place in its file
        pd.testing.assert_frame_equal(part, expected, check_exact=True)
        at += len(expected)
    assert at == len(result)
