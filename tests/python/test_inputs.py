"""Every way a pandas user hands over a file: paths, ~, file:// URLs, open
binary files, BytesIO, descriptors, pipes and fsspec URLs, each giving the
same rows as the path itself through every reader."""
import io
import os
import pathlib
import threading

import fsspec
import pandas as pd
import pytest

import recconvert
import recconvert.dask
from conftest import HEADER, SAMPLE, BytesPath, recgen, record, write_file


@pytest.fixture
def memory_file():
    """The sample in fsspec's memory file system, removed afterwards."""
    fs = fsspec.filesystem("memory")
    with open(SAMPLE, "rb") as f:
        fs.pipe("/recorder/day1.rec", f.read())
    yield "memory://recorder/day1.rec"
    fs.rm("/recorder", recursive=True)


def pipe_reader(data):
    """The read end of a pipe a thread writes data into: cannot seek."""
    read_end, write_end = os.pipe()

    def write():
        with open(write_end, "wb") as f:
            f.write(data)

    threading.Thread(target=write, daemon=True).start()
    return open(read_end, "rb")


def given_as(kind, tmp_path, monkeypatch, memory_url):
    """The sample as a user may pass it: (the argument, attrs["path"])."""
    if kind == "str":
        return SAMPLE, SAMPLE
    if kind == "PathLike of bytes":
        return BytesPath(SAMPLE), SAMPLE
    if kind == "pathlib":
        return pathlib.Path(SAMPLE), SAMPLE
    if kind == "home":
        monkeypatch.setenv("HOME", os.path.dirname(SAMPLE))
        return "~/" + os.path.basename(SAMPLE), SAMPLE
    if kind == "file url":
        return pathlib.Path(SAMPLE).as_uri(), SAMPLE
    if kind == "open file":
        return open(SAMPLE, "rb"), SAMPLE
    if kind == "unbuffered file":
        return open(SAMPLE, "rb", buffering=0), SAMPLE
    if kind == "BytesIO":
        return io.BytesIO(pathlib.Path(SAMPLE).read_bytes()), None
    if kind == "descriptor":
        return os.open(SAMPLE, os.O_RDONLY), None
    if kind == "pipe":
        return pipe_reader(pathlib.Path(SAMPLE).read_bytes()), None
    if kind == "memory url":
        return memory_url, memory_url
    raise AssertionError(kind)


KINDS = ["str", "PathLike of bytes", "pathlib", "home", "file url", "open file", "unbuffered file",
         "BytesIO", "descriptor", "pipe", "memory url"]
READERS = {
    "read_frame": lambda f, **o: recconvert.read_frame(f, **o),
    "iter_blocks": lambda f, **o: pd.concat(recconvert.iter_blocks(f, 64, **o)),
    "read_records": lambda f, **o: recconvert.read_records(f, 0, 1000, **o),
    "read_arrays": lambda f, **o: pd.DataFrame(recconvert.read_arrays(f, **o)),
}


@pytest.mark.parametrize("reader", READERS.values(), ids=READERS.keys())
@pytest.mark.parametrize("kind", KINDS)
def test_every_kind_of_input_reads_as_the_path(tmp_path, monkeypatch, memory_file, kind, reader):
    expected = recconvert.read_frame(SAMPLE)
    given, path = given_as(kind, tmp_path, monkeypatch, memory_file)
    try:
        frame = reader(given)
        pd.testing.assert_frame_equal(frame, expected, check_exact=True)
        if reader is READERS["read_frame"]:
            assert frame.attrs["path"] == (path if path is not None else
                                           ("file descriptor %d" % given if kind == "descriptor"
                                            else None))
            assert frame.attrs["records"] == 200 and frame.attrs["header"] == expected.attrs["header"]
    finally:
        if kind == "descriptor":
            os.close(given)
        elif hasattr(given, "close"):
            given.close()


@pytest.mark.parametrize("kind", ["open file", "BytesIO", "pipe", "memory url"])
def test_options_apply_to_every_kind_of_input(tmp_path, monkeypatch, memory_file, kind):
    options = dict(start="2009-07-03T14:06", end="2009-07-03T14:07:30", columns=["ch2", "timestamp"],
                   dtype="float32", missing=-1.0)
    expected = recconvert.read_frame(SAMPLE, **options)
    given, _ = given_as(kind, tmp_path, monkeypatch, memory_file)
    with given if hasattr(given, "close") else open(os.devnull) as _:
        frame = recconvert.read_frame(given, **options)
    assert 0 < len(frame) < 200
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)


def test_a_file_object_is_read_from_its_position_and_left_open(tmp_path):
    path = write_file(tmp_path / "day1.rec", *(record(samples=(i,) * 10) for i in range(5)))
    data = pathlib.Path(path).read_bytes()
    stream = io.BytesIO(b"preamble" + data)
    stream.seek(len(b"preamble"))
    frame = recconvert.read_frame(stream)
    assert frame["ch0"].tolist() == [0.0, 0.1, 0.2, 0.3, 0.4]
    assert not stream.closed


def test_header_sizes_of_a_file_object_as_of_a_path(tmp_path):
    # A stream cut inside a record or inside its header counts as the file does.
    for data in [b"", HEADER[:5], HEADER + record() * 2 + b"\x01" * 27]:
        path = write_file(tmp_path / "cut.rec", header=data)
        with pytest.warns(recconvert.RecorderWarning):
            expected = recconvert.read_frame(path)
        for given in [io.BytesIO(data), pipe_reader(data)]:
            with pytest.warns(recconvert.RecorderWarning):
                frame = recconvert.read_frame(given)
            pd.testing.assert_frame_equal(frame, expected)
            assert {k: v for k, v in frame.attrs.items() if k != "path"} == \
                   {k: v for k, v in expected.attrs.items() if k != "path"}


def test_a_file_object_that_becomes_shorter_raises(tmp_path):
    path = recgen(tmp_path / "day1.rec", 1000, "random")
    with open(path, "rb") as f:
        blocks = recconvert.iter_blocks(f, records=400)
        next(blocks)
        os.truncate(path, os.path.getsize(path) - 500 * 28)
        with pytest.raises(recconvert.RecorderFileError, match="became shorter") as raised:
            list(blocks)
    assert raised.value.filename == path


def test_urls_read_through_fsspec_with_their_storage_options(memory_file):
    opened = []

    class RecordingFileSystem(fsspec.implementations.memory.MemoryFileSystem):
        protocol = "recording"

        @classmethod
        def _strip_protocol(cls, path):
            return super()._strip_protocol(path.replace("recording://", "memory://"))

        def __init__(self, *args, **storage_options):
            opened.append(storage_options.get("token"))
            super().__init__()

    fsspec.register_implementation("recording", RecordingFileSystem, clobber=True)
    url = memory_file.replace("memory://", "recording://")
    frame = recconvert.read_frame(url, storage_options={"token": "secret",
                                                         "skip_instance_cache": True})
    pd.testing.assert_frame_equal(frame, recconvert.read_frame(SAMPLE), check_exact=True)
    assert opened == ["secret"]


def test_a_missing_url_is_a_file_not_found_error_naming_it():
    url = "memory://recorder/no-such-day.rec"
    with pytest.raises(FileNotFoundError) as raised:
        recconvert.read_frame(url)
    assert isinstance(raised.value, recconvert.RecorderFileError)
    assert raised.value.filename == url


# Every reader that takes a file, called with it alone.
FILE_READERS = {
    "read_frame": recconvert.read_frame,
    "read_arrays": recconvert.read_arrays,
    "iter_blocks": recconvert.iter_blocks,
    "read_records": lambda f: recconvert.read_records(f, 0, 10),
    "read_header": recconvert.read_header,
    "Reader": recconvert.Reader,
    "dask.read_rec": recconvert.dask.read_rec,
    "dask.read_rec of a list": lambda f: recconvert.dask.read_rec([SAMPLE, f]),
    "dask.read_rec planned on a cluster": lambda f: recconvert.dask.read_rec(
        f, plan_on_cluster=True),
}


# As pandas.read_csv refuses them: bytes are a file's content handed over
# whole far more often than a path, and are never shown back in the message
# (a 50 MB file made a message of 200 MB).
@pytest.mark.parametrize("reader", FILE_READERS.values(), ids=FILE_READERS.keys())
@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_bytes_are_refused_as_no_path_with_a_short_message(reader, kind):
    content = kind(pathlib.Path(SAMPLE).read_bytes() * 100)  # 561 kB
    for given in [content, kind(os.fsencode(SAMPLE))]:  # a path in bytes alike
        with pytest.raises(TypeError) as raised:
            reader(given)
        message = str(raised.value)
        assert len(message) < 300, message[:300]
        assert "io.BytesIO" in message


# Python's open() refuses a NUL in a path with a ValueError: so does every
# reader, however the path is given.
@pytest.mark.parametrize("reader", FILE_READERS.values(), ids=FILE_READERS.keys())
@pytest.mark.parametrize("path", ["day\0.rec", pathlib.Path("cards/day\0.rec"),
                                  BytesPath("day\0.rec"), "file:///cards/day%00.rec",
                                  "~/day\0.rec", "cards/*\0.rec", "\0" * 1_000_000],
                         ids=["str", "pathlib", "PathLike of bytes", "file url", "home",
                              "pattern", "long"])
def test_a_nul_in_a_path_is_a_value_error_as_in_open(reader, path):
    if reader is recconvert.Reader and isinstance(path, str) and path.startswith("file:"):
        pytest.skip("a Reader opens paths alone: no URLs")
    with pytest.raises(ValueError) as raised:
        reader(path)
    message = str(raised.value)
    assert len(message) < 300, message[:300]
    assert "null byte" in message
