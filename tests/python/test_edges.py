"""The edges of the CSV's meaning, each file checked against rec2txt's CSV and
summary and against what the row must say."""
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import recconvert
from conftest import NO_VALUE, HEADER, REC2TXT, rec2txt_csv, record, write_file

NaT = pd.NaT
T = pd.Timestamp

# clock fields as stored (year, month, day, hour, minute, second) -> timestamp
CLOCKS = [
    ((2009, 7, 3, 14, 5, 9), T("2009-07-03T14:05:09")),
    ((1792, 1, 1, 0, 0, 0), T("1792-01-01")),          # YearByte 0
    ((2047, 12, 31, 23, 59, 59), T("2047-12-31T23:59:59")),  # YearByte 255
    ((2009, 0, 3, 14, 5, 9), NaT),      # month 0
    ((2009, 13, 3, 14, 5, 9), NaT),     # month above 12
    ((2009, 255, 3, 14, 5, 9), NaT),
    ((2009, 4, 31, 0, 0, 0), NaT),      # a day April does not have
    ((2009, 7, 0, 0, 0, 0), NaT),       # day 0
    ((2009, 2, 29, 0, 0, 0), NaT),      # 29 February outside a leap year
    ((2008, 2, 29, 0, 0, 0), T("2008-02-29")),
    ((1900, 2, 29, 0, 0, 0), NaT),      # a century is no leap year ...
    ((2000, 2, 29, 0, 0, 0), T("2000-02-29")),  # ... unless divisible by 400
    ((2009, 7, 3, 24, 0, 0), NaT),      # hour above 23
    ((2009, 7, 3, 0, 60, 0), NaT),      # minute above 59
    ((2009, 7, 3, 0, 0, 60), NaT),      # second above 59
]


def test_timestamps_are_real_moments_or_nat(tmp_path):
    path = write_file(tmp_path / "clocks.rec", *(record(clock=c) for c, _ in CLOCKS))
    frame = recconvert.read_frame(path)
    assert frame["timestamp"].dtype == np.dtype("datetime64[ns]")
    expected = pd.Series([t for _, t in CLOCKS], dtype="datetime64[ns]", name="timestamp")
    pd.testing.assert_series_equal(frame["timestamp"], expected)
    csv, summary = rec2txt_csv(path, tmp_path)
    pd.testing.assert_frame_equal(frame, csv, check_exact=True)
    assert summary["invalid_timestamps"] == frame["timestamp"].isna().sum()


def test_samples_without_value_are_nan_and_the_rest_exact(tmp_path):
    samples = [123, -45, NO_VALUE, b"\x80\x00", b"\x80\xff", b"\x81\x00", -1, 32767, 0x7F80, 0]
    path = write_file(tmp_path / "samples.rec", record(samples))
    row = recconvert.read_frame(path).iloc[0, 1:].tolist()
    assert row[:2] == [12.3, -4.5] and row[5:] == [-3251.2, -0.1, 3276.7, 3264.0, 0.0]
    assert np.isnan(row[2:5]).all()
    marked = recconvert.read_frame(path, missing=0.0).iloc[0, 1:].tolist()
    assert marked[2:5] == [0.0, 0.0, 0.0]
    csv, summary = rec2txt_csv(path, tmp_path)
    pd.testing.assert_frame_equal(recconvert.read_frame(path), csv, check_exact=True)
    assert summary["samples_without_value"] == 3


# file bytes -> records, trailing bytes, missing header bytes, header values
SIZES = [
    ("empty", b"", 0, 0, 12, (0,) * 11),
    ("shorter than the header", HEADER[:5], 0, 0, 7, HEADER[:5] + bytes(6)),
    ("header only", HEADER, 0, 0, 0, HEADER[:11]),
    ("39 bytes", HEADER + record()[:27], 0, 27, 0, HEADER[:11]),
    ("40 bytes", HEADER + record(), 1, 0, 0, HEADER[:11]),
    ("3 records and 27 bytes", HEADER + record() * 3 + b"\x7f" * 27, 3, 27, 0, HEADER[:11]),
]


@pytest.mark.parametrize("name, data, records, trailing, missing_header, header", SIZES,
                         ids=[s[0] for s in SIZES])
def test_file_sizes(tmp_path, name, data, records, trailing, missing_header, header):
    path = write_file(tmp_path / "file.rec", header=data)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frame = recconvert.read_frame(path)
    # As rec2txt warns: one warning for each thing the file lacks, with the count.
    assert [str(w.message) for w in caught] == rec2txt_warnings(path, tmp_path)
    assert len(caught) == (trailing != 0) + (missing_header != 0)
    for w in caught:
        assert w.category is recconvert.RecorderWarning and w.filename == __file__
        assert (w.message.filename, w.message.trailing_bytes,
                w.message.missing_header_bytes) == (path, trailing, missing_header)
    assert len(frame) == records
    assert frame.attrs["records"] == records
    assert frame.attrs["trailing_bytes"] == trailing
    assert frame.attrs["missing_header_bytes"] == missing_header
    assert frame.attrs["header"] == tuple(header)
    csv, summary = rec2txt_csv(path, tmp_path)
    pd.testing.assert_frame_equal(frame, csv, check_exact=True)
    assert (summary["records_read"], summary["trailing_bytes"],
            summary["missing_header_bytes"]) == (records, trailing, missing_header)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", recconvert.RecorderWarning)
        blocks = list(recconvert.iter_blocks(path, records=2))
        arrays = recconvert.read_arrays(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert recconvert.read_header(path)["trailing_bytes"] == trailing  # tells, never warns
    assert [len(b) for b in blocks] == [2] * (records // 2) + [1] * (records % 2)
    assert {len(a) for a in arrays.values()} == {records}


def rec2txt_warnings(path, tmp_path):
    """rec2txt's warnings about the file, without its own prefix."""
    run = subprocess.run([REC2TXT, "-f", "-o", str(tmp_path / "converted.txt"), path],
                         check=True, stderr=subprocess.PIPE, text=True)
    return [line.removeprefix("rec2txt: warning: ") for line in run.stderr.splitlines()
            if line.startswith("rec2txt: warning: ")]
