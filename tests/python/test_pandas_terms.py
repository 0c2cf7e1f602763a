"""The readers on pandas' terms: a time index, usecols, dtype per column,
chunksize and a block reader that closes its file, a Reader used alone."""
import os

import numpy as np
import pandas as pd
import pytest

import recconvert
from conftest import CHANNELS, recgen, record, write_file


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    """Real moments and records whose clock names none, in turn."""
    folder = tmp_path_factory.mktemp("terms")
    day = recgen(folder / "day.rec", 3000, "realistic", seed=7)
    noise = recgen(folder / "noise.rec", 3000, "random", seed=8)
    with open(day, "rb") as a, open(noise, "rb") as b:
        header, real, junk = a.read(12), a.read(), b.read()[12:]
    records = [real[i:i + 28] + junk[i:i + 28] for i in range(0, len(real), 28)]
    return write_file(folder / "mixed.rec", *records, header=header)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


@pytest.mark.parametrize("columns", [None, ["ch3", "timestamp", "ch1"], ["ch0"], []])
def test_a_time_index_is_the_timestamp_column_set_as_index(mixed, columns):
    by_row = recconvert.read_frame(mixed)
    frame = recconvert.read_frame(mixed, index_col="timestamp", columns=columns)
    wanted = [c for c in (columns if columns is not None else recconvert.COLUMNS)
              if c != "timestamp"]
    expected = by_row.set_index("timestamp")[wanted]
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert isinstance(frame.index, pd.DatetimeIndex) and frame.index.name == "timestamp"
    assert frame.index.isna().any()  # kept as NaT unless dropped
    blocks = recconvert.iter_blocks(mixed, chunksize=700, index_col="timestamp", columns=columns)
    pd.testing.assert_frame_equal(pd.concat(list(blocks)), expected, check_exact=True)


def test_invalid_times_dropped_leaves_the_real_moments_and_resample_works(mixed):
    kept = recconvert.read_frame(mixed, index_col="timestamp")
    dropped = recconvert.read_frame(mixed, index_col="timestamp", invalid_times="drop")
    pd.testing.assert_frame_equal(dropped, kept[kept.index.notna()], check_exact=True)
    assert 0 < len(dropped) < len(kept)
    by_row = recconvert.read_frame(mixed, invalid_times="drop", nrows=100)
    assert len(by_row) == 100 and by_row.timestamp.notna().all()
    minutes = dropped.resample("1min").ch0.mean()
    assert len(minutes) > 1 and minutes.iloc[0] == pytest.approx(
        dropped.ch0[:minutes.index[1] - pd.Timedelta("1ns")].mean())
    arrays = recconvert.read_arrays(mixed, invalid_times="drop")
    np.testing.assert_array_equal(arrays["timestamp"], dropped.index.to_numpy())


def test_usecols_is_columns(mixed):
    pd.testing.assert_frame_equal(recconvert.read_frame(mixed, usecols=["ch2", "timestamp"]),
                                  recconvert.read_frame(mixed, columns=["ch2", "timestamp"]))
    assert list(recconvert.read_arrays(mixed, usecols=["ch4"])) == ["ch4"]
    assert list(next(iter(recconvert.iter_blocks(mixed, usecols=["ch5"])))) == ["ch5"]


@pytest.mark.parametrize("dtype, float32", [
    ({"ch0": "float32"}, ["ch0"]),
    ({"ch0": np.float32, "ch9": "float64", "timestamp": "datetime64[ns]"}, ["ch0"]),
    ({c: "float32" for c in CHANNELS}, CHANNELS),
    ({}, []),
])
def test_dtype_per_column_as_pandas_takes_it(mixed, dtype, float32):
    whole = recconvert.read_frame(mixed)
    frame = recconvert.read_frame(mixed, dtype=dtype)
    pd.testing.assert_frame_equal(frame, whole.astype({c: "float32" for c in float32}),
                                  check_exact=True)
    arrays = recconvert.read_arrays(mixed, dtype=dtype, columns=["ch0", "ch1"])
    assert arrays["ch0"].dtype == ("float32" if "ch0" in float32 else "float64")
    assert arrays["ch1"].dtype == ("float32" if "ch1" in float32 else "float64")


@pytest.mark.parametrize("arguments, message", [
    (dict(index_col="ch0"), "index_col must be"),
    (dict(index_col=0), "index_col must be"),
    (dict(invalid_times="skip"), "invalid_times must be"),
    (dict(columns=["ch0"], usecols=["ch1"]), "give one of them"),
    (dict(dtype={"ch10": "float32"}), "dtype names no column 'ch10'"),
    (dict(dtype={"ch0": "int16"}), "dtype must be float64 or float32"),
    (dict(dtype={"timestamp": "float32"}), "dtype of timestamp must be datetime64"),
])
def test_bad_pandas_arguments_are_value_errors_at_the_call(mixed, arguments, message):
    for reader in [recconvert.read_frame, recconvert.iter_blocks]:
        with pytest.raises(ValueError, match=message):
            reader(mixed, **arguments)


def test_chunksize_and_its_former_name_records(mixed):
    by_chunksize = [len(b) for b in recconvert.iter_blocks(mixed, chunksize=1000)]
    assert by_chunksize == [1000] * 6
    assert [len(b) for b in recconvert.iter_blocks(mixed, records=1000)] == by_chunksize
    assert [len(b) for b in recconvert.iter_blocks(mixed, 2500)] == [2500, 2500, 1000]
    with pytest.raises(ValueError, match="give one of them"):
        recconvert.iter_blocks(mixed, chunksize=10, records=10)
    with pytest.raises(ValueError, match="chunksize must be a whole number from 1"):
        recconvert.iter_blocks(mixed, chunksize=0)


def test_the_block_reader_closes_its_file_in_with_at_close_and_at_the_end(mixed):
    before = open_descriptors()
    with recconvert.iter_blocks(mixed, chunksize=1000) as blocks:
        assert open_descriptors() == before + 1
        first = next(blocks)
        assert blocks.get_chunk(10).index[0] == 1000 and len(first) == 1000
    assert open_descriptors() == before and blocks.closed
    with pytest.raises(ValueError, match="closed file"):
        blocks.get_chunk()

    blocks = recconvert.iter_blocks(mixed, chunksize=4000)
    blocks.close()
    blocks.close()  # again: nothing
    assert open_descriptors() == before

    blocks = recconvert.iter_blocks(mixed, chunksize=4000)
    assert [len(b) for b in blocks] == [4000, 2000]
    assert open_descriptors() == before and blocks.closed


def test_a_reader_alone_reads_every_column_and_closes(mixed):
    before = open_descriptors()
    with recconvert.Reader(mixed) as reader:
        timestamps, channels = reader.read(10)
        assert reader.position == 10 and not reader.closed
    whole = recconvert.read_frame(mixed, nrows=10)
    np.testing.assert_array_equal(timestamps, whole.timestamp.to_numpy())
    np.testing.assert_array_equal(channels, whole[CHANNELS].to_numpy())
    assert reader.closed and open_descriptors() == before
    for use in [lambda: reader.read(1), lambda: reader.position, lambda: reader.seek(0)]:
        with pytest.raises(ValueError, match="closed file"):
            use()
    reader.close()


def test_a_time_index_of_a_file_without_records(tmp_path):
    empty = write_file(tmp_path / "empty.rec")
    frame = recconvert.read_frame(empty, index_col="timestamp")
    assert frame.empty and isinstance(frame.index, pd.DatetimeIndex)
    one = write_file(tmp_path / "one.rec", record(clock=(2009, 7, 3, 14, 5, 9)))
    assert recconvert.read_frame(one, index_col="timestamp").index[0] == \
        pd.Timestamp("2009-07-03 14:05:09")
