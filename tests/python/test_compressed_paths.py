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


COMPRESSIONS = [(".gz", gzip.compress), (".xz", lzma.compress), (".bz2", bz2.compress),
                (".zst", zstd)]


def plain_and_compressed(tmp_path, suffix, compress, records=5000, seed=4):
    plain = recgen(tmp_path / f"p{seed}.rec", records, "realistic", seed=seed)
    named = tmp_path / (f"c{seed}.rec" + suffix)
    with open(plain, "rb") as f:
        named.write_bytes(compress(f.read()))
    return plain, named


@pytest.mark.parametrize("suffix, compress", COMPRESSIONS)
def test_a_compressed_url_is_read_through_its_decompressor(tmp_path, suffix, compress):
    fsspec = pytest.importorskip("fsspec")
    plain, named = plain_and_compressed(tmp_path, suffix, compress)
    url = "memory://recorder/c" + suffix
    with fsspec.open(url, "wb") as f:
        f.write(named.read_bytes())
    pd.testing.assert_frame_equal(recconvert.read_frame(url), recconvert.read_frame(plain))
    blocks = list(recconvert.iter_blocks(url, records=1200))
    pd.testing.assert_frame_equal(pd.concat(blocks), recconvert.read_frame(plain))


# A compressed file is one partition, whatever records_per_partition says:
# its records are reached only by decompressing those before them. Local
# paths and URLs alike, between plain files split as ever.
@pytest.mark.parametrize("suffix, compress", COMPRESSIONS)
def test_dask_reads_a_compressed_file_as_one_partition(tmp_path, suffix, compress):
    dask = pytest.importorskip("recconvert.dask")
    fsspec = pytest.importorskip("fsspec")
    first, _ = plain_and_compressed(tmp_path, suffix, compress, records=3000, seed=5)
    plain, named = plain_and_compressed(tmp_path, suffix, compress, records=5000, seed=6)
    url = "memory://recorder/d" + suffix
    with fsspec.open(url, "wb") as f:
        f.write(named.read_bytes())
    for compressed in (str(named), url):
        frame = dask.read_rec([first, compressed], records_per_partition=1000)
        assert frame.npartitions == 3 + 1
        expected = pd.concat([recconvert.read_frame(first), recconvert.read_frame(plain)])
        pd.testing.assert_frame_equal(frame.compute(), expected)
        assert len(frame) == 8000


SIGNATURES = [
    (gzip.compress, "gzip-compressed", ".gz"),
    (lzma.compress, "xz-compressed", ".xz"),
    (bz2.compress, "bzip2-compressed", ".bz2"),
    (zstd, "zstd-compressed", ".zst"),
    (lambda data: b"PK\x03\x04" + data, "like a zip archive", None),
]


# A file named as plain records but holding a compressed one is read as the
# records it says it holds, as any file is, with a warning that says what
# it looks like and what would read it: the rename for a path, for a file
# object (which is never decompressed by its name) decompressing it first.
@pytest.mark.parametrize("compress, looks, suffix", SIGNATURES)
def test_a_recorder_file_that_looks_compressed_is_warned_about(tmp_path, compress, looks, suffix):
    plain = recgen(tmp_path / "p.rec", 400, "realistic", seed=7)
    named = tmp_path / "day1.rec"
    with open(plain, "rb") as f:
        named.write_bytes(compress(f.read()))
    start = f"'{named}': looks {looks}; "
    if suffix is None:
        by_name = by_object = start + "extract the recorder file from it to read it"
    else:
        by_name = start + f"rename it to '{named}{suffix}' to read it decompressed"
        by_object = start + "decompress it first to read its records"
    for read in (recconvert.read_frame, lambda path: next(recconvert.iter_blocks(path))):
        with pytest.warns(recconvert.RecorderWarning) as seen:
            read(str(named))
        assert by_name in [str(w.message) for w in seen]
    with open(named, "rb") as f, pytest.warns(recconvert.RecorderWarning) as seen:
        recconvert.read_frame(f)
    assert by_object in [str(w.message) for w in seen]
