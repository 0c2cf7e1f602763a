"""recconvert.dask.read_rec: partitions as planned, and on a real cluster of
two worker processes the same rows as read_frame, file by file."""
import datetime
import errno
import logging
import os
import subprocess
import sys
import time
import warnings

import dask
import fsspec
import pandas as pd
import pytest

import recconvert
import recconvert.dask
from conftest import CHANNELS, HEADER, free_local_port, recgen, record, write_file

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
    (recconvert.dask.DEFAULT_RECORDS_PER_PARTITION, 3),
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
                                       dict(missing="x"), dict(blocksize=27),
                                       dict(blocksize="lots"), dict(index_col="ch0"),
                                       dict(blocksize=2800, records_per_partition=100),
                                       dict(nrows=10, invalid_times="drop")])
def test_bad_arguments_are_reported_at_once(files, arguments):
    with pytest.raises(ValueError):
        recconvert.dask.read_rec(files, **arguments)


# dask.dataframe.read_csv's blocksize, in bytes of records: a whole number of
# records, at least one, per partition.
@pytest.mark.parametrize("blocksize, partitions", [
    (1000 * 28, 3 + 1 + 1),
    (1000 * 28 + 27, 3 + 1 + 1),
    ("28kB", 3 + 1 + 1),        # 28,000 bytes: 1,000 records
    (700 * 28, 4 + 1 + 1),
    (None, 3),
])
def test_blocksize_in_bytes_sizes_the_partitions(tmp_path, files, blocksize, partitions):
    frame = recconvert.dask.read_rec(files, blocksize=blocksize)
    assert frame.npartitions == partitions
    for part, path in zip(per_file(frame, files), files):
        pd.testing.assert_frame_equal(part, recconvert.read_frame(path), check_exact=True)


def time_ordered_files(folder, files=24, records=25):
    """Small files, each continuing the clock of the one before by the
    second; ch0 counts the records of all of them."""
    start = datetime.datetime(2009, 7, 3, 23, 59, 0)  # across midnight
    paths = []
    for f in range(files):
        records_of_file = []
        for r in range(records):
            n = f * records + r
            t = start + datetime.timedelta(seconds=n)
            records_of_file.append(record(samples=(n,) * 10, clock=(
                t.year, t.month, t.day, t.hour, t.minute, t.second)))
        folder.mkdir(exist_ok=True)
        paths.append(write_file(folder / f"{f:03d}.rec", *records_of_file))
    return paths


def test_a_time_index_over_time_ordered_files_reads_only_what_loc_needs(tmp_path, monkeypatch):
    paths = time_ordered_files(tmp_path)
    read = []
    read_planned = recconvert._read_planned

    def recording(source, first, count, opts, version):
        read.append((os.path.basename(source.name), first))
        return read_planned(source, first, count, opts, version)

    monkeypatch.setattr(recconvert, "_read_planned", recording)
    frame = recconvert.dask.read_rec(str(tmp_path / "*.rec"), index_col="timestamp",
                                     blocksize=10 * 28)
    assert frame.npartitions == 24 * 3 and frame.known_divisions
    assert frame.divisions[:4] == tuple(pd.Timestamp("2009-07-03 23:59") + pd.Timedelta(s, "s")
                                        for s in (0, 10, 20, 25))
    assert read == []  # planning reads the ends of the partitions, not their rows
    whole = pd.concat(recconvert.read_frame(p, index_col="timestamp") for p in paths)
    t0, t1 = pd.Timestamp("2009-07-04 00:01:08"), pd.Timestamp("2009-07-04 00:01:42")
    part = frame.loc[t0:t1].compute(scheduler="synchronous")
    pd.testing.assert_frame_equal(part, whole.loc[t0:t1], check_exact=True)
    assert part.index.is_unique and len(part) == 35
    # 00:01:08 is record 128 (the fourth of file 5), 00:01:42 record 162 (the 13th of file 6)
    assert sorted(read) == [("005.rec", 0), ("005.rec", 10), ("005.rec", 20), ("006.rec", 0),
                            ("006.rec", 10)]
    read.clear()
    one = frame.loc["2009-07-04 00:05:00"].compute(scheduler="synchronous")
    assert list(one.ch0) == [36.0] and read == [("014.rec", 10)]  # record 360: sample 360 tenths


def test_files_out_of_time_order_give_unknown_divisions(tmp_path):
    paths = time_ordered_files(tmp_path, files=4)
    invalid = write_file(tmp_path / "invalid.rec", record(clock=(2009, 13, 1, 0, 0, 0)))
    for named in [paths[::-1], paths + paths[:1], paths + [invalid]]:
        frame = recconvert.dask.read_rec(named, index_col="timestamp")
        assert not frame.known_divisions
        pd.testing.assert_frame_equal(
            frame.compute(scheduler="synchronous"),
            pd.concat(recconvert.read_frame(p, index_col="timestamp") for p in named))
    dropped = recconvert.dask.read_rec(paths + [invalid], index_col="timestamp",
                                       invalid_times="drop", usecols=["ch1"])
    assert list(dropped.columns) == ["ch1"] and len(dropped.compute()) == 4 * 25


# Run in an interpreter of its own with the module hidden, as if not installed.
@pytest.mark.parametrize("hidden, code, package", [
    ("dask", "import recconvert.dask", "python3-dask"),
    ("dask.dataframe", "import recconvert.dask", "python3-dask"),
    ("fsspec", "import recconvert; recconvert.read_frame('memory://a.rec')", "python3-fsspec"),
])
def test_a_missing_module_names_the_debian_package(hidden, code, package):
    run = subprocess.run([sys.executable, "-c",
                          f"import sys; sys.modules[{hidden!r}] = None\n{code}"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert run.returncode == 1
    assert "ImportError" in run.stdout and package in run.stdout, run.stdout


def read_frames(paths, columns, path_column):
    """What read_rec's rows must be: read_frame of each file in turn, with
    the path column of read_rec's categories."""
    decoded = [c for c in columns if c != path_column]
    frames = []
    for path in paths:
        frame = recconvert.read_frame(path, columns=decoded)
        if path_column in columns:
            frame[path_column] = pd.Categorical([path] * len(frame), categories=paths)
        frames.append(frame[columns])
    return pd.concat(frames)


def everything(frame):
    return frame


# Columns chosen by read_rec's arguments, and those Dask pushes down into the
# reading from a selection: (read_rec's arguments, the selection, the columns
# selected; a name alone for a Series).
PROJECTIONS = [
    (dict(columns=["ch0"]), everything, ["ch0"]),
    (dict(columns=["ch2", "timestamp", "ch1"]), everything, ["ch2", "timestamp", "ch1"]),
    (dict(columns=[]), everything, []),
    (dict(), lambda f: f[["ch3"]], ["ch3"]),
    (dict(), lambda f: f[["ch3", "ch0"]], ["ch3", "ch0"]),  # not in the file's order
    (dict(), lambda f: f.ch0, "ch0"),
    (dict(columns=["ch1", "timestamp"]), lambda f: f.timestamp, "timestamp"),
    (dict(include_path_column=True), everything, ["timestamp"] + CHANNELS + ["path"]),
    (dict(include_path_column=True), lambda f: f[["path"]], ["path"]),
    (dict(include_path_column=True), lambda f: f[["ch1", "path"]], ["ch1", "path"]),
    (dict(include_path_column="file", columns=["ch0", "file"]), lambda f: f.file, "file"),
    (dict(include_path_column=True, columns=["path"]), everything, ["path"]),
    (dict(include_path_column=True, columns=["path", "ch4"]), lambda f: f.ch4, "ch4"),
]


def check_partitions_as_announced(selected, compute):
    """Every partition has exactly the columns and dtypes of the frame's meta,
    as Dask checks them in map_partitions."""
    announced = selected._meta
    partitions = compute(selected.to_delayed())
    for partition in partitions:
        if isinstance(announced, pd.Series):
            assert (partition.name, partition.dtype) == (announced.name, announced.dtype)
        else:
            assert list(partition.columns) == list(announced.columns)
            assert list(partition.dtypes) == list(announced.dtypes)
    compute(selected.map_partitions(lambda partition: partition))  # raises on a mismatch
    return pd.concat(partitions)


def test_local_cluster_of_two_worker_processes_reads_as_read_frame(tmp_path, files):
    from distributed import Client, LocalCluster

    assert not list(tmp_path.glob("*.rec")) or os.getcwd() != str(tmp_path)
    ordered = time_ordered_files(tmp_path / "ordered", files=4)
    t0, t1 = pd.Timestamp("2009-07-03 23:59:22"), pd.Timestamp("2009-07-04 00:00:31")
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
                # Each projection's partitions, as the workers make them.
                def on_cluster(work):
                    futures = client.compute(work)
                    if isinstance(futures, list):
                        return [future.result(timeout=120) for future in futures]
                    return futures.result(timeout=120)

                lengths = []
                for arguments, select, _ in PROJECTIONS:
                    selected = select(recconvert.dask.read_rec(files, records_per_partition=600,
                                                               **arguments))
                    check_partitions_as_announced(selected, on_cluster)
                    lengths.append(len(selected))  # on the cluster: the client is the default
                # The partitions were read in the worker processes, not here.
                readers = client.run(os.getpid)
                # Files that only the workers see (here: relative to their
                # working folder) are listed and measured by a task there.
                client.run(os.chdir, str(tmp_path))
                with pytest.raises(recconvert.RecorderFileError, match="no file matches"):
                    recconvert.dask.read_rec("*.rec")
                seen_there = recconvert.dask.read_rec("*.rec", plan_on_cluster=True,
                                                      records_per_partition=600)
                result_there = client.compute(seen_there).result(timeout=120)
                # A time index planned there too: its divisions from the
                # partitions' ends, read by that task.
                by_time = recconvert.dask.read_rec("ordered/*.rec", index_col="timestamp",
                                                   blocksize=10 * 28, plan_on_cluster=True)
                assert by_time.known_divisions and by_time.npartitions == 12
                hour = client.compute(by_time.loc[t0:t1]).result(timeout=120)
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
    pd.testing.assert_frame_equal(result_there, result, check_exact=True)
    assert lengths == [len(result)] * len(PROJECTIONS)
    expected_hour = pd.concat(recconvert.read_frame(p, index_col="timestamp") for p in ordered)
    pd.testing.assert_frame_equal(hour, expected_hour.loc[t0:t1], check_exact=True)
    assert len(hour) == 70


def test_a_large_file_is_split_with_known_divisions(tmp_path):
    records = 2_500_000
    path = recgen(tmp_path / "big.rec", records, "realistic", seed=5)
    frame = recconvert.dask.read_rec(path)
    per = recconvert.dask.DEFAULT_RECORDS_PER_PARTITION
    assert frame.npartitions == 3
    assert frame.divisions == (0, per, 2 * per, records - 1)
    whole = recconvert.read_frame(path, columns=["ch0"])
    # The divisions take .loc straight to the partitions that hold the rows.
    around = frame.loc[per - 5:per + 5].compute(scheduler="synchronous")
    pd.testing.assert_frame_equal(around, recconvert.read_frame(path).iloc[per - 5:per + 6])
    assert frame.ch0.sum().compute(scheduler="synchronous") == pytest.approx(whole.ch0.sum())
    # Several files repeat the index from 0, and a time range renumbers it.
    assert not recconvert.dask.read_rec([path, path]).known_divisions
    assert not recconvert.dask.read_rec(path, start="1800-01-01").known_divisions


def shorten(path):
    os.truncate(path, os.path.getsize(path) - 1500 * 28)


def rewrite(path):
    with open(path, "r+b") as f:
        f.seek(12 + 2000 * 28)
        f.write(record(samples=(999,) * 10))


def remove(path):
    os.remove(path)


# Planned from the sizes the files had; read later, by then shorter, other or
# gone: never fewer or other rows than planned, but an error naming the file.
@pytest.mark.parametrize("change, error, reason", [
    (shorten, recconvert.RecorderFileError, "changed after its partitions were planned"),
    (rewrite, recconvert.RecorderFileError, "changed after its partitions were planned"),
    (remove, FileNotFoundError, "No such file or directory"),
])
def test_a_file_changed_between_planning_and_compute_raises_naming_it(tmp_path, change, error,
                                                                       reason):
    path = recgen(tmp_path / "day.rec", 3000, "random")
    other = recgen(tmp_path / "other.rec", 100, "random", seed=2)
    frame = recconvert.dask.read_rec([other, path], records_per_partition=1000)
    time.sleep(0.02)  # past the tick of the file's modification time
    change(path)
    with pytest.raises(error, match=reason) as raised:
        frame.compute(scheduler="synchronous")
    assert isinstance(raised.value, recconvert.RecorderFileError)
    assert raised.value.filename == path


def test_columns_are_read_only_where_used(tmp_path, files, monkeypatch):
    decoded = []
    read_planned = recconvert._read_planned

    def recording(source, first, count, opts, version):
        decoded.append(opts.columns)
        return read_planned(source, first, count, opts, version)

    monkeypatch.setattr(recconvert, "_read_planned", recording)
    frame = recconvert.dask.read_rec(files, records_per_partition=1000)
    total = frame.ch3.sum().compute(scheduler="synchronous")
    assert set(decoded) == {("ch3",)}
    assert total == pytest.approx(sum(recconvert.read_frame(p).ch3.sum() for p in files))
    decoded.clear()
    chosen = recconvert.dask.read_rec(files, columns=["ch1", "timestamp"], dtype="float32")
    assert list(chosen.columns) == ["ch1", "timestamp"] and chosen.ch1.dtype == "float32"
    result = chosen.compute(scheduler="synchronous")
    assert set(decoded) == {("ch1", "timestamp")}
    expected = pd.concat(recconvert.read_frame(p, columns=["ch1", "timestamp"], dtype="float32")
                         for p in files)
    pd.testing.assert_frame_equal(result, expected, check_exact=True)


@pytest.mark.parametrize("arguments, select, selected", PROJECTIONS,
                         ids=[f"{a}-{s}" for a, _, s in PROJECTIONS])
def test_partitions_have_the_columns_announced(files, arguments, select, selected):
    frame = select(recconvert.dask.read_rec(files, records_per_partition=1000, **arguments))
    result = check_partitions_as_announced(
        frame, lambda x: dask.compute(x, scheduler="synchronous")[0])
    assert len(frame) == sum(FILES.values())
    path_column = arguments.get("include_path_column")
    path_column = "path" if path_column is True else path_column
    expected = read_frames(files, [selected] if isinstance(selected, str) else selected,
                           path_column)
    if isinstance(selected, str):
        pd.testing.assert_series_equal(result, expected[selected], check_exact=True)
    else:
        pd.testing.assert_frame_equal(result, expected, check_exact=True)


def test_path_column_and_nrows(tmp_path, files):
    frame = recconvert.dask.read_rec(files, include_path_column=True, records_per_partition=1000,
                                     nrows=3000)
    assert frame.path.dtype == "category"
    result = frame.compute(scheduler="synchronous")
    assert len(result) == 3000
    assert list(result.path.cat.categories) == files
    assert result.path.value_counts().to_dict() == {files[0]: 2500, files[1]: 500, files[2]: 0}
    named = recconvert.dask.read_rec(files, include_path_column="file", columns=["file", "ch0"])
    assert list(named.columns) == ["file", "ch0"]
    with pytest.raises(ValueError):
        recconvert.dask.read_rec(files, include_path_column="ch0")
    with pytest.raises(ValueError):
        recconvert.dask.read_rec(files, nrows=10, start="2009-07-03")


def test_cut_off_files_are_warned_about_once_when_planned(tmp_path):
    whole = write_file(tmp_path / "a.rec", record())
    cut = write_file(tmp_path / "b.rec", record(), tail=b"\x01" * 5)
    with pytest.warns(recconvert.RecorderWarning) as caught:
        frame = recconvert.dask.read_rec([whole, cut], records_per_partition=1)
    assert [(w.message.filename, w.message.trailing_bytes) for w in caught] == [(cut, 5)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # the partitions' reads do not warn again
        assert len(frame.compute(scheduler="synchronous")) == 2


def test_failures_of_fsspec_are_recorder_file_errors_naming_the_url(tmp_path):
    refused = f"ftp://127.0.0.1:{free_local_port()}/cards/*.rec"
    with pytest.raises(ConnectionRefusedError) as raised:  # listed when planned
        recconvert.dask.read_rec(refused)
    assert isinstance(raised.value, recconvert.RecorderFileError)
    assert raised.value.filename == refused
    fs = fsspec.filesystem("memory")
    fs.pipe("/failing-cards/day1.rec", HEADER + record())
    try:
        frame = recconvert.dask.read_rec("failing://failing-cards/*.rec")  # lists, cannot open
        with pytest.raises(recconvert.RecorderFileError, match="the token has expired") as raised:
            frame.compute(scheduler="synchronous")
    finally:
        fs.rm("/failing-cards", recursive=True)
    assert raised.value.filename.startswith("failing://")
    assert raised.value.filename.endswith("/failing-cards/day1.rec")


def test_urls_with_a_glob(files):
    fs = fsspec.filesystem("memory")
    for path in files:
        with open(path, "rb") as f:
            fs.pipe("/cards/" + os.path.basename(path), f.read())
    try:
        frame = recconvert.dask.read_rec("memory://cards/*.rec", records_per_partition=1000,
                                         include_path_column=True)
        result = frame.compute(scheduler="synchronous")
    finally:
        fs.rm("/cards", recursive=True)
    urls = list(result.path.cat.categories)
    assert all(url.startswith("memory://") for url in urls)
    assert [url.rsplit("/cards/", 1)[1] for url in urls] == list(FILES)
    expected = pd.concat(recconvert.read_frame(p) for p in files)
    pd.testing.assert_frame_equal(result.drop(columns="path"), expected, check_exact=True)
