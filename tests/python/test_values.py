"""The package's frames against rec2txt's CSV of the same files: every value,
timestamp and NaN the same, for generated files and for every sample value."""
import numpy as np
import pandas as pd
import pytest

import recconvert
from conftest import CHANNELS, rec2txt_csv, recgen, record, write_file


def mixed_file(tmp_path, records, seed):
    """Realistic and random records in turn: real moments and invalid ones,
    samples of every kind."""
    realistic = recgen(tmp_path / "realistic.rec", records // 2, "realistic", seed)
    random = recgen(tmp_path / "random.rec", records - records // 2, "random", seed)
    with open(realistic, "rb") as r, open(random, "rb") as q:
        header, a, b = r.read(12), r.read(), q.read()[12:]
    mixed = [a[i:i + 28] + b[i:i + 28] for i in range(0, len(a), 28)] + [b[len(a):]]
    return write_file(tmp_path / "mixed.rec", *mixed, header=header)


@pytest.mark.parametrize("kind, records, seed", [
    ("realistic", 5000, 1),   # slowly varying values, now and then no value
    ("random", 20000, 2),     # every byte random: nearly no real dates, all sample values
    ("mixed", 20000, 3),
])
def test_frame_equals_rec2txt_csv(tmp_path, kind, records, seed):
    if kind == "mixed":
        path = mixed_file(tmp_path, records, seed)
    else:
        path = recgen(tmp_path / "day.rec", records, kind, seed)
    expected, _ = rec2txt_csv(path, tmp_path)
    frame = recconvert.read_frame(path)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert list(frame.columns) == ["timestamp"] + CHANNELS
    if kind == "mixed":  # the file really holds what the comparison is about
        assert 0.4 < frame["timestamp"].isna().mean() < 0.6
        assert frame[CHANNELS].isna().to_numpy().any()


def test_every_sample_value_is_the_csvs(tmp_path):
    # All 65,536 bit patterns, ten to a record: 0x8000..0x80FF have no value.
    values = list(range(65536)) + [0] * 4
    records = [record([v.to_bytes(2, "big") for v in values[i:i + 10]])
               for i in range(0, len(values), 10)]
    path = write_file(tmp_path / "all.rec", *records)
    expected, _ = rec2txt_csv(path, tmp_path)
    frame = recconvert.read_frame(path)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    samples = frame[CHANNELS].to_numpy().ravel()
    by_bits = {bits: samples[bits] for bits in (0x007B, 0xFFD3, 0xFFFF, 0x7FFF, 0x8100, 0x7F80)}
    assert by_bits == {0x007B: 12.3, 0xFFD3: -4.5, 0xFFFF: -0.1, 0x7FFF: 3276.7,
                       0x8100: -3251.2, 0x7F80: 3264.0}
    assert np.isnan(samples[0x8000:0x8100]).all()
    assert np.isnan(samples).sum() == 256


@pytest.mark.parametrize("start, end", [
    ("2009-07-03T14:20", "2009-07-03T15:00:30"),
    ("2009-07-04", None),
    (None, "2009-07-03"),            # a date alone as the end: its whole day
    ("2009-07-03T14:05:09", "2009-07-03T14:05:09"),
    ("2010-01-01", None),            # nothing in range
])
def test_time_range_keeps_what_from_and_to_keep(tmp_path, start, end):
    path = recgen(tmp_path / "days.rec", 100000, "realistic")  # 2009-07-03 14:05:09 on
    options = (["--from", start] if start else []) + (["--to", end] if end else [])
    expected, _ = rec2txt_csv(path, tmp_path, *options)
    frame = recconvert.read_frame(path, start=start, end=end)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)


def test_time_range_of_random_records_leaves_out_invalid_dates(tmp_path):
    path = mixed_file(tmp_path, 30000, seed=4)
    expected, summary = rec2txt_csv(path, tmp_path, "--from", "2009-07-03T16:00", "--to", "2009-07-03T17:30")
    frame = recconvert.read_frame(path, start="2009-07-03T16:00", end="2009-07-03T17:30")
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert summary["invalid_timestamps"] > 0 and summary["outside_range"] > 0


def test_range_as_datetime_objects_equals_range_as_text(tmp_path):
    import datetime
    path = recgen(tmp_path / "days.rec", 3000, "realistic")
    as_text = recconvert.read_frame(path, start="2009-07-03T14:10:00", end="2009-07-03")
    as_objects = recconvert.read_frame(path, start=datetime.datetime(2009, 7, 3, 14, 10),
                                       end=datetime.date(2009, 7, 3))
    pd.testing.assert_frame_equal(as_objects, as_text)
    assert 0 < len(as_text) < 3000


def test_missing_marker_is_what_missing_writes(tmp_path):
    path = recgen(tmp_path / "day.rec", 5000, "realistic")
    expected, _ = rec2txt_csv(path, tmp_path, "--missing", "-9999")
    frame = recconvert.read_frame(path, missing=-9999)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert (frame[CHANNELS] == -9999).to_numpy().any()
    assert not frame[CHANNELS].isna().to_numpy().any()


def test_arrays_blocks_and_frame_agree(tmp_path):
    path = mixed_file(tmp_path, 10007, seed=5)
    frame = recconvert.read_frame(path)
    arrays = recconvert.read_arrays(path)
    assert list(arrays) == ["timestamp"] + CHANNELS
    assert arrays["timestamp"].dtype == np.dtype("datetime64[ns]")
    for name in ["timestamp"] + CHANNELS:
        np.testing.assert_array_equal(arrays[name], frame[name].to_numpy())

    blocks = list(recconvert.iter_blocks(path, records=1000))
    assert [len(b) for b in blocks] == [1000] * 10 + [7]
    pd.testing.assert_frame_equal(pd.concat(blocks), frame, check_exact=True)
    assert all(b.attrs == frame.attrs for b in blocks)

    ranged = list(recconvert.iter_blocks(path, records=1000, start="2009-07-03T14:30"))
    assert all(0 < len(b) <= 1000 for b in ranged)
    pd.testing.assert_frame_equal(pd.concat(ranged),
                                  recconvert.read_frame(path, start="2009-07-03T14:30"))


@pytest.mark.parametrize("first, count, rows", [
    (0, 10, range(0, 10)),
    (995, 10, range(995, 1000)),   # cut short by the end of the file
    (1000, 10, range(1000, 1000)),
    (5000, 10, range(1000, 1000)),
])
def test_read_records_reads_a_part_indexed_by_place_in_the_file(tmp_path, first, count, rows):
    path = recgen(tmp_path / "random.rec", 1000, "random", seed=6)
    whole = recconvert.read_frame(path)
    part = recconvert.read_records(path, first, count)
    pd.testing.assert_frame_equal(part, whole.loc[rows.start:rows.stop - 1], check_exact=True)
    assert list(part.index) == list(rows)


def test_large_range_counts_first_and_matches(tmp_path):
    # Above a million records a ranged read counts the records in range first.
    path = recgen(tmp_path / "long.rec", 1_100_000, "realistic")
    frame = recconvert.read_frame(path, start="2009-07-10", end="2009-07-12T06:00")
    expected, _ = rec2txt_csv(path, tmp_path, "--from", "2009-07-10", "--to", "2009-07-12T06:00")
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)
    assert len(frame) == 2 * 86400 + 6 * 3600 + 60  # to 06:00:59


def test_header_values_and_sizes_in_attrs(tmp_path):
    path = write_file(tmp_path / "cut.rec", record(), record(), tail=b"\x01" * 27)
    frame = recconvert.read_frame(path)
    expected = {"path": path, "header": (1, 2, 3, 200, 0, 255, 10, 20, 30, 40, 50),
                "records": 2, "trailing_bytes": 27, "missing_header_bytes": 0}
    assert frame.attrs == expected
    assert recconvert.read_header(path) == expected


def test_threads_decode_while_the_gil_is_free(tmp_path):
    # A thread that only wakes up and sleeps must keep running while the main
    # thread decodes: a decoder holding the GIL would stall it for the whole call.
    import threading
    import time

    path = recgen(tmp_path / "big.rec", 2_000_000, "random")
    recconvert.read_arrays(path)  # the file is now in the page cache
    gaps = []
    done = threading.Event()

    def ticker():
        last = time.monotonic()
        while not done.is_set():
            time.sleep(0.001)
            now = time.monotonic()
            gaps.append(now - last)
            last = now

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        began = time.monotonic()
        calls = 0
        while time.monotonic() - began < 1.0 or calls < 3:
            recconvert.read_arrays(path)
            calls += 1
        took = (time.monotonic() - began) / calls
    finally:
        done.set()
        thread.join()
    assert max(gaps) < max(took * 0.75, 0.02), (max(gaps), took)
