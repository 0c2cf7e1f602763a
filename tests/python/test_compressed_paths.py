"""A compressed recorder file named by its path is read by the C++ reader
through its decompressor: the same frame as the file uncompressed."""
import bz2
import gzip
import lzma
import subprocess

import pandas as pd
import pytest

import recconvert
from conftest import recgen


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


@pytest.mark.parametrize("suffix, compress", [
    (".gz", gzip.compress),
    (".xz", lzma.compress),
    (".bz2", bz2.compress),
    (".zst", zstd),
])
def test_compressed_path_reads_as_the_file_it_holds(tmp_path, suffix, compress):
    plain = recgen(tmp_path / "x.rec", 50000, "realistic", seed=3)
    with open(plain, "rb") as f:
        data = f.read() + b"\x01\x02\x03"  # bytes after the last whole record
    named = tmp_path / ("x.rec" + suffix)
    named.write_bytes(compress(data))
    with open(plain, "wb") as f:
        f.write(data)

    with pytest.warns(recconvert.RecorderWarning, match="3 bytes after the last whole record"):
        expected = recconvert.read_frame(plain)
    with pytest.warns(recconvert.RecorderWarning, match="3 bytes after the last whole record"):
        frame = recconvert.read_frame(str(named))
    pd.testing.assert_frame_equal(frame, expected)
    assert {**frame.attrs, "path": None} == {**expected.attrs, "path": None}
    assert frame.attrs["records"] == 50000
    reader = recconvert.Reader(str(named))
    assert (reader.compression, reader.record_count, reader.signature) == \
        ({".gz": "gzip", ".xz": "xz", ".bz2": "bzip2", ".zst": "zstd"}[suffix], 50000, None)
