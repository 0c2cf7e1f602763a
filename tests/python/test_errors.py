"""Files that cannot be read and bad arguments: Python exceptions naming the
file and the reason, never a crash or a hang."""
import errno
import gzip
import io
import os
import pickle
import subprocess
import sys
import time

import fsspec
import numpy as np
import pandas as pd
import pytest

import recconvert
import recconvert.dask
from conftest import HEADER, SAMPLE, BytesPath, free_local_port, record, write_file

READERS = {
    "read_frame": recconvert.read_frame,
    "read_arrays": recconvert.read_arrays,
    "read_header": recconvert.read_header,
    "iter_blocks": recconvert.iter_blocks,  # reports at the call, not at the first block
    "read_records": lambda path: recconvert.read_records(path, 0, 10),
}


def unreadable(tmp_path, kind):
    """A path that cannot be read: (path, errno, reason, Python's own class)."""
    if kind == "missing":
        return (str(tmp_path / "missing.rec"), errno.ENOENT, "No such file or directory",
                FileNotFoundError)
    if kind == "directory":
        return str(tmp_path), errno.EISDIR, "not a regular file (a directory)", IsADirectoryError
    if kind == "below a file":
        below = os.path.join(write_file(tmp_path / "day1.rec", record()), "day2.rec")
        return below, errno.ENOTDIR, "Not a directory", NotADirectoryError
    fifo = tmp_path / "pipe.rec"  # no writer: opening must not wait for one
    os.mkfifo(fifo)
    return str(fifo), errno.EINVAL, "not a regular file (a FIFO)", None


@pytest.mark.parametrize("reader", READERS.values(), ids=READERS.keys())
@pytest.mark.parametrize("kind", ["missing", "directory", "below a file", "fifo"])
def test_unreadable_files_raise_oserror_of_their_errno_with_name_and_reason(tmp_path, reader,
                                                                             kind):
    path, code, reason, python_class = unreadable(tmp_path, kind)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        reader(path)
    error = raised.value
    assert isinstance(error, OSError)
    assert (error.errno, error.strerror, error.filename) == (code, reason, path)
    assert path in str(error) and reason in str(error)
    # As Python's own open() would choose it, so that `except FileNotFoundError:` works.
    assert type(OSError(code, reason)) is (python_class or OSError)
    if python_class is not None:
        assert isinstance(error, python_class)


@pytest.fixture
def descriptors():
    """Descriptors a test opens, closed after it."""
    opened = []
    yield opened
    for descriptor in opened:
        os.close(descriptor)


def descriptor_not_open(tmp_path, descriptors):
    descriptor = os.open(SAMPLE, os.O_RDONLY)
    os.close(descriptor)  # its number is free now
    return descriptor, f"file descriptor {descriptor}"


def descriptor_of_a_folder(tmp_path, descriptors):
    descriptors.append(os.open(tmp_path, os.O_RDONLY))
    return descriptors[-1], f"file descriptor {descriptors[-1]}"


def descriptor_for_writing(tmp_path, descriptors):
    descriptors.append(os.open(write_file(tmp_path / "day1.rec", record()), os.O_WRONLY))
    return descriptors[-1], f"file descriptor {descriptors[-1]}"


def pipe_without_data_ready(tmp_path, descriptors):
    """A non-blocking pipe whose writer has written part of a file so far."""
    read_end, write_end = os.pipe()
    descriptors.extend([read_end, write_end])
    os.write(write_end, HEADER + record())
    os.set_blocking(read_end, False)
    return read_end, f"file descriptor {read_end}"


def closed_file(tmp_path, descriptors):
    with open(SAMPLE, "rb") as file:
        pass
    return file, SAMPLE


def closed_bytes_io(tmp_path, descriptors):
    stream = io.BytesIO(HEADER)
    stream.close()
    return stream, None


def gzip_stream_cut_short(tmp_path, descriptors):
    path = tmp_path / "day1.rec.gz"
    path.write_bytes(gzip.compress(HEADER + record() * 100)[:-30])
    return gzip.open(path), str(path)


def gzip_stream_with_a_bad_checksum(tmp_path, descriptors):
    data = bytearray(gzip.compress(HEADER + record() * 100))
    data[-8] ^= 0xFF  # the CRC-32 of its content
    return gzip.GzipFile(fileobj=io.BytesIO(bytes(data))), None


def url_of_a_file_system_that_fails(tmp_path, descriptors):
    fsspec.filesystem("memory").pipe("/failing/day1.rec", HEADER + record())
    return "failing://failing/day1.rec", "failing://failing/day1.rec"


def url_of_a_file_that_fails_to_close(tmp_path, descriptors):
    fsspec.filesystem("memory").pipe("/failing/unclosable.rec", HEADER + record())
    return "failing://failing/unclosable.rec", "failing://failing/unclosable.rec"


def url_of_a_server_that_refuses(tmp_path, descriptors):
    url = f"ftp://127.0.0.1:{free_local_port()}/day1.rec"
    return url, url


# Every way a file fails to open or read: (the file, its errno, the reason's
# words, the OSError subclass it also is).
READING_FAILURES = {
    "descriptor not open": (descriptor_not_open, errno.EBADF, "Bad file descriptor", OSError),
    "descriptor of a folder": (descriptor_of_a_folder, errno.EISDIR, "Is a directory",
                               IsADirectoryError),
    "descriptor for writing": (descriptor_for_writing, errno.EBADF, "Bad file descriptor",
                               OSError),
    "pipe without data ready": (pipe_without_data_ready, errno.EAGAIN, "non-blocking",
                                BlockingIOError),
    "closed file": (closed_file, errno.EBADF, "closed", OSError),
    "closed BytesIO": (closed_bytes_io, errno.EBADF, "closed", OSError),
    "gzip stream cut short": (gzip_stream_cut_short, errno.EIO, "EOFError: Compressed file ended",
                              OSError),
    "gzip stream with a bad checksum": (gzip_stream_with_a_bad_checksum, errno.EIO,
                                        "CRC check failed", OSError),
    "file system that fails": (url_of_a_file_system_that_fails, errno.EIO,
                               "RuntimeError: the token has expired", OSError),
    "file that fails to close": (url_of_a_file_that_fails_to_close, errno.EIO,
                                 "RuntimeError: the session has ended", OSError),
    "server that refuses": (url_of_a_server_that_refuses, errno.ECONNREFUSED, "refused",
                            ConnectionRefusedError),
}


# Each reader run to its end, so that the file is closed too.
WHOLE_READS = {**READERS, "iter_blocks": lambda file: list(recconvert.iter_blocks(file))}


@pytest.mark.parametrize("reader", WHOLE_READS.values(), ids=WHOLE_READS.keys())
@pytest.mark.parametrize("failure", READING_FAILURES.values(), ids=READING_FAILURES.keys())
def test_every_reading_failure_is_a_recorder_file_error(tmp_path, descriptors, reader, failure):
    make, code, reason, python_class = failure
    given, filename = make(tmp_path, descriptors)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        reader(given)
    error = raised.value
    assert (error.errno, error.filename) == (code, filename)
    assert reason in error.strerror
    assert isinstance(error, python_class)


def test_no_permission_is_a_permission_error(tmp_path):
    path = write_file(tmp_path / "day1.rec", record())
    os.chmod(path, 0)
    # Root reads any file: the read is made by another user then.
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.getuid() == 0 else []
    script = ("import sys, recconvert\n"
              "try:\n    recconvert.read_frame(sys.argv[1])\n"
              "except PermissionError as e:\n"
              "    print(type(e).__name__, isinstance(e, recconvert.RecorderFileError), e.errno, e.filename)\n")
    run = subprocess.run([*as_user, sys.executable, "-c", script, path], check=True,
                         stdout=subprocess.PIPE, text=True, env=os.environ)
    assert run.stdout.split() == ["RecorderPermissionError", "True", str(errno.EACCES), path]


def test_errors_survive_pickling_as_a_dask_worker_sends_them(tmp_path):
    path = str(tmp_path / "missing.rec")
    with pytest.raises(FileNotFoundError) as raised:
        recconvert.read_frame(path)
    copy = pickle.loads(pickle.dumps(raised.value))
    assert type(copy) is type(raised.value)
    assert isinstance(copy, recconvert.RecorderFileError)
    assert (copy.errno, copy.strerror, copy.filename) == (errno.ENOENT,
                                                          "No such file or directory", path)


def test_file_names_that_are_not_utf8_come_back_as_given(tmp_path):
    name = os.fsdecode(b"caf\xe9.rec")  # Latin-1, as an old system may have written it
    path = os.path.join(tmp_path, name)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        recconvert.read_frame(path)
    assert raised.value.filename == path
    write_file(path, record())
    assert len(recconvert.read_frame(path)) == 1
    assert recconvert.read_header(BytesPath(path))["records"] == 1


BAD_ARGUMENTS = [
    ("start not a date", dict(start="03.07.2009")),
    ("start no real date", dict(start="2009-02-29")),
    ("end with a zone", dict(end="2009-07-03T14:05:09Z")),
    ("end before start", dict(start="2009-07-04", end="2009-07-03T23:59:59")),
    ("start of another type", dict(start=20090703)),
    ("aware datetime", dict(start=__import__("datetime").datetime(
        2009, 7, 3, tzinfo=__import__("datetime").timezone.utc))),
    ("missing not a number", dict(missing="NaN")),
    ("missing a bool", dict(missing=True)),
]


@pytest.mark.parametrize("arguments", [a for _, a in BAD_ARGUMENTS],
                         ids=[n for n, _ in BAD_ARGUMENTS])
@pytest.mark.parametrize("reader", [recconvert.read_frame, recconvert.read_arrays,
                                    recconvert.iter_blocks])
def test_bad_arguments_raise_value_error(reader, arguments):
    with pytest.raises(ValueError):
        reader(SAMPLE, **arguments)


@pytest.mark.parametrize("records", [0, -1, 2.5, "10", True])
def test_block_size_must_be_a_positive_whole_number(records):
    with pytest.raises(ValueError):
        recconvert.iter_blocks(SAMPLE, records=records)
    with pytest.raises(ValueError):
        recconvert.read_records(SAMPLE, 0, records)



def rewrite_in_place(path):
    """Same size, other bytes: the sixth record's samples."""
    with open(path, "r+b") as f:
        f.seek(len(HEADER) + 5 * len(record()))
        f.write(record(samples=(999,) * 10))


def rewrite_setting_its_time_back(path):
    before = os.stat(path)
    rewrite_in_place(path)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def grow(path):
    with open(path, "ab") as f:
        f.write(record())


CHANGES = {
    "rewritten in place": rewrite_in_place,
    "rewritten, its modification time set back": rewrite_setting_its_time_back,
    "grown": grow,
}


# A file changed between two blocks would give frames mixing old and new
# records: the loop ends in an error instead of yielding the rest. The change
# waits for the clock to move on first: file times advance in ticks of a few
# milliseconds, and a change within the tick of the file's last one cannot be
# seen in them.
@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_file_changed_during_iter_blocks_raises_oserror(tmp_path, change):
    path = write_file(tmp_path / "day1.rec", *(record(samples=(i,) * 10) for i in range(10)))
    blocks = recconvert.iter_blocks(path, records=4)
    next(blocks)
    time.sleep(0.02)
    change(path)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        for _ in blocks:
            pass
    error = raised.value
    assert isinstance(error, OSError)
    assert error.filename == path
    assert "changed while it was read" in error.strerror


# A read large enough to be decoded by several threads: the thread whose block
# meets the early end reports it, and no frame comes back with rows missing.
def test_file_shortened_before_a_large_read_raises_oserror(tmp_path):
    records = 40_000
    path = write_file(tmp_path / "day1.rec", *(record(samples=(i % 1000,) * 10) for i in range(records)))
    blocks = recconvert.iter_blocks(path, records=records)  # opened here, read at next()
    os.truncate(path, os.path.getsize(path) - 10_000 * len(record()))
    with pytest.raises(recconvert.RecorderFileError) as raised:
        next(blocks)
    assert raised.value.filename == path
    assert "became shorter" in raised.value.strerror


# Numbers out of range are reported at the call as ValueError naming the
# argument, never as a TypeError or OverflowError of the binding, nor at the
# first block; a number of thousands of digits is not written out (Python
# refuses to, past 4,300 digits).
OUT_OF_RANGE = [
    ("records too large", lambda: recconvert.iter_blocks(SAMPLE, records=10**30), "records"),
    ("records of 2^64", lambda: recconvert.iter_blocks(SAMPLE, records=2**64), "records"),
    ("records of 10^5000", lambda: recconvert.iter_blocks(SAMPLE, records=10**5000), "records"),
    ("first negative", lambda: recconvert.read_records(SAMPLE, -1, 10), "first"),
    ("first too large", lambda: recconvert.read_records(SAMPLE, 10**30, 10), "first"),
    ("count too large", lambda: recconvert.read_records(SAMPLE, 0, 10**30), "count"),
    ("nrows negative", lambda: recconvert.read_frame(SAMPLE, nrows=-1), "nrows"),
    ("nrows too large", lambda: recconvert.read_arrays(SAMPLE, nrows=2**63), "nrows"),
    ("nrows of -10^5000", lambda: recconvert.read_arrays(SAMPLE, nrows=-10**5000), "nrows"),
    ("nrows a float", lambda: recconvert.read_frame(SAMPLE, nrows=1.5), "nrows"),
    ("missing too large", lambda: recconvert.read_frame(SAMPLE, missing=10**400), "missing"),
    ("missing of 10^5000", lambda: recconvert.read_frame(SAMPLE, missing=10**5000), "missing"),
    ("descriptor negative", lambda: recconvert.read_frame(-1), "descriptor"),
    ("descriptor past an int", lambda: recconvert.read_frame(2**31), "descriptor"),
    ("descriptor of 10^5000", lambda: recconvert.read_header(10**5000), "descriptor"),
]


@pytest.mark.parametrize("call, name", [(c, w) for _, c, w in OUT_OF_RANGE],
                         ids=[n for n, _, _ in OUT_OF_RANGE])
def test_numbers_out_of_range_raise_value_error_at_the_call(call, name):
    with pytest.raises(ValueError) as raised:
        call()
    message = str(raised.value)
    assert name in message and len(message) < 300, message[:300]


# A huge argument (a file's content given by mistake) is never repeated whole
# in the message that refuses it.
HUGE = "2009-07-03" + "x" * 10_000_000
HUGE_ARGUMENTS = [
    ("start", lambda: recconvert.read_frame(SAMPLE, start=HUGE)),
    ("end", lambda: recconvert.read_frame(SAMPLE, end="2009-07-03" + "é" * 5_000_000)),
    ("dtype", lambda: recconvert.read_frame(SAMPLE, dtype=HUGE)),
    ("column", lambda: recconvert.read_frame(SAMPLE, columns=["ch0", HUGE])),
    ("missing", lambda: recconvert.read_frame(SAMPLE, missing=HUGE)),
    ("nrows", lambda: recconvert.read_frame(SAMPLE, nrows=HUGE)),
    ("path column", lambda: recconvert.dask.read_rec(SAMPLE, include_path_column=[HUGE])),
    ("list item", lambda: recconvert.dask.read_rec([SAMPLE, [HUGE]])),
]


@pytest.mark.parametrize("call", [c for _, c in HUGE_ARGUMENTS],
                         ids=[n for n, _ in HUGE_ARGUMENTS])
def test_a_huge_bad_argument_is_not_repeated_in_the_message(call):
    with pytest.raises(ValueError) as raised:
        call()
    assert len(str(raised.value)) < 300, str(raised.value)[:300]


# Where a column is asked for twice or is none of the file's, the message
# names it and its places in the list (of any length: the check goes through
# it once, so a million columns are refused at once).
COLUMN_MISTAKES = [
    (["ch5", "timestamp", "ch0", "ch1", "ch2", "ch3", "ch4", "ch6", "ch7", "ch8", "ch9", "ch5"],
     "column 'ch5' is asked for more than once: columns[0] and columns[11]"),
    (["ch1", "ch2", "ch1", "ch2"], "column 'ch1' is asked for more than once: columns[0] and "
                                   "columns[2]"),
    (iter(["ch0", "ch1"] * 500), "column 'ch0' is asked for more than once: columns[0] and "
                                     "columns[2]"),
    (["ch0", "ch1", "ch10", "ch1"], "no column 'ch10' (columns[2])"),
    (list(recconvert.COLUMNS) + ["ch1", "Timestamp"], "column 'ch1' is asked for more than once: "
                                                     "columns[2] and columns[11]"),
]


@pytest.mark.parametrize("columns, message", COLUMN_MISTAKES)
def test_a_column_asked_for_twice_or_unknown_is_named_with_its_places(columns, message):
    with pytest.raises(ValueError) as raised:
        recconvert.read_frame(SAMPLE, columns=columns)
    assert str(raised.value).startswith(message), str(raised.value)[:300]


BAD_OPTIONS = [
    ("unknown column", dict(columns=["timestamp", "ch10"])),
    ("column twice", dict(columns=["ch1", "ch1"])),
    ("columns as one text", dict(columns="ch1")),
    ("integer dtype", dict(dtype="int16")),
    ("no dtype at all", dict(dtype="fast")),
    ("NaT as start", dict(start=np.datetime64("NaT"))),
    ("milliseconds", dict(start=np.datetime64("2009-07-03T14:05:09.500"))),
    ("Timestamp with nanoseconds", dict(end=pd.Timestamp("2009-07-03T14:05:09.000000001"))),
    ("storage_options for a path", dict(storage_options={"anon": True})),
]


@pytest.mark.parametrize("arguments", [a for _, a in BAD_OPTIONS], ids=[n for n, _ in BAD_OPTIONS])
def test_bad_options_raise_value_error(arguments):
    with pytest.raises(ValueError):
        recconvert.read_frame(SAMPLE, **arguments)


def test_a_text_mode_file_is_refused(tmp_path):
    with open(SAMPLE, encoding="latin-1") as text, pytest.raises(ValueError, match="binary"):
        recconvert.read_frame(text)
