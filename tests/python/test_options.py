"""The pandas-style options: columns, nrows, dtype and the kinds of moment
start and end take, each against the whole frame cut down by pandas."""
import datetime

import numpy as np
import pandas as pd
import pytest

import recconvert
from conftest import CHANNELS, recgen


@pytest.fixture(scope="module")
def day(tmp_path_factory):
    """A realistic file of 50,000 records: several decoding threads, a day
    and more of clock, samples without value."""
    return recgen(tmp_path_factory.mktemp("options") / "day.rec", 50_000, "realistic", seed=4)


@pytest.mark.parametrize("columns", [
    ["timestamp", "ch0"],
    ["ch9", "ch0"],                    # channels only, in the order asked
    ["ch3", "timestamp", "ch1"],       # the timestamp between channels
    ["timestamp"],
    [],
    list(reversed(recconvert.COLUMNS)),
])
def test_columns_are_those_asked_for_in_that_order(day, columns):
    whole = recconvert.read_frame(day)
    frame = recconvert.read_frame(day, columns=columns)
    pd.testing.assert_frame_equal(frame, whole[columns], check_exact=True)
    arrays = recconvert.read_arrays(day, columns=columns)
    assert list(arrays) == columns
    for name in columns:
        np.testing.assert_array_equal(arrays[name], whole[name].to_numpy())


def test_float32_is_the_float64_value_rounded_and_half_the_memory(day):
    whole = recconvert.read_frame(day)
    frame = recconvert.read_frame(day, dtype=np.float32)
    assert list(frame.dtypes) == [np.dtype("datetime64[ns]")] + [np.dtype("float32")] * 10
    pd.testing.assert_frame_equal(frame, whole.astype({c: "float32" for c in CHANNELS}),
                                  check_exact=True)
    assert frame[CHANNELS].isna().to_numpy().any()  # NaN survives the rounding
    floats = frame[CHANNELS].memory_usage(index=False).sum()
    assert floats * 2 == whole[CHANNELS].memory_usage(index=False).sum()
    marked = recconvert.read_frame(day, dtype="float32", missing=-999.5)
    assert (marked[CHANNELS].to_numpy() == np.float32(-999.5)).any()


@pytest.mark.parametrize("nrows", [0, 1, 4095, 4096, 4097, 30_000, 50_000, 10**9])
def test_nrows_are_the_first_rows(day, nrows):
    whole = recconvert.read_frame(day)
    pd.testing.assert_frame_equal(recconvert.read_frame(day, nrows=nrows), whole.head(nrows),
                                  check_exact=True)
    blocks = list(recconvert.iter_blocks(day, records=7000, nrows=nrows))
    assert sum(len(b) for b in blocks) == min(nrows, len(whole))
    if blocks:
        pd.testing.assert_frame_equal(pd.concat(blocks), whole.head(nrows), check_exact=True)


@pytest.mark.parametrize("nrows", [0, 1, 1000, 10**9])
def test_nrows_count_the_rows_of_a_time_range(day, nrows):
    whole = recconvert.read_frame(day)
    start = whole["timestamp"].dropna().iloc[20_000]
    in_range = recconvert.read_frame(day, start=start)
    assert 1000 < len(in_range) < len(whole)
    frame = recconvert.read_frame(day, start=start, nrows=nrows)
    pd.testing.assert_frame_equal(frame, in_range.head(nrows), check_exact=True)
    with open(day, "rb") as f:  # a file object, read a part at a time
        pd.testing.assert_frame_equal(recconvert.read_frame(f, start=start, nrows=nrows), frame)


# The same moment of every kind a user may have at hand.
MOMENTS = [
    "2009-07-03T14:05:09",
    datetime.datetime(2009, 7, 3, 14, 5, 9),
    pd.Timestamp("2009-07-03T14:05:09"),
    np.datetime64("2009-07-03T14:05:09"),
    np.datetime64("2009-07-03T14:05:09.000000000"),
]
DAYS = ["2009-07-03", datetime.date(2009, 7, 3), np.datetime64("2009-07-03")]


def test_every_kind_of_moment_selects_the_same_rows(day):
    whole = recconvert.read_frame(day)
    first_day = whole["timestamp"].dropna().iloc[0].strftime("%Y-%m-%d")
    moment = whole["timestamp"].dropna().iloc[100]
    kinds = [moment.isoformat(), moment.to_pydatetime(), moment, np.datetime64(moment, "s"),
             np.datetime64(moment, "ns")]
    frames = [recconvert.read_frame(day, start=m) for m in kinds]
    assert 0 < len(frames[0]) < len(whole)
    for frame in frames[1:]:
        pd.testing.assert_frame_equal(frame, frames[0])
    # A date alone as the end includes its whole day, whatever its kind.
    dates = [first_day, datetime.date.fromisoformat(first_day), np.datetime64(first_day)]
    ends = [recconvert.read_frame(day, end=d) for d in dates]
    assert (ends[0]["timestamp"].dt.strftime("%Y-%m-%d") == first_day).all()
    assert ends[0]["timestamp"].iloc[-1].hour == 23
    for frame in ends[1:]:
        pd.testing.assert_frame_equal(frame, ends[0])


def test_kinds_of_moment_name_the_same_text():
    from recconvert._options import moment_text
    assert {moment_text(m, "start") for m in MOMENTS} == {"2009-07-03T14:05:09"}
    assert {moment_text(d, "end") for d in DAYS} == {"2009-07-03"}
