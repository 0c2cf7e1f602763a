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
from conftest import HEADER, SAMPLE, recgen, record, write_file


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
    if kind == "bytes":
        return os.fsencode(SAMPLE), SAMPLE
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


KINDS = ["str", "bytes", "pathlib", "home", "file url", "open file", "unbuffered file",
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
