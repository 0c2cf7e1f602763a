"""Files that cannot be read and bad arguments: Python exceptions naming the
file and the reason, never a crash or a hang."""
import errno
import os
import time

import pytest

import recconvert
from conftest import HEADER, SAMPLE, record, write_file

READERS = {
    "read_frame": recconvert.read_frame,
    "read_arrays": recconvert.read_arrays,
    "read_header": recconvert.read_header,
    "iter_blocks": recconvert.iter_blocks,  # reports at the call, not at the first block
    "read_records": lambda path: recconvert.read_records(path, 0, 10),
}


def unreadable(tmp_path, kind):
    if kind == "missing":
        return str(tmp_path / "missing.rec"), errno.ENOENT, "No such file or directory"
    if kind == "directory":
        return str(tmp_path), errno.EINVAL, "not a regular file (a directory)"
    fifo = tmp_path / "pipe.rec"  # no writer: opening must not wait for one
    os.mkfifo(fifo)
    return str(fifo), errno.EINVAL, "not a regular file (a FIFO)"


@pytest.mark.parametrize("reader", READERS.values(), ids=READERS.keys())
@pytest.mark.parametrize("kind", ["missing", "directory", "fifo"])
def test_unreadable_files_raise_oserror_with_name_and_reason(tmp_path, reader, kind):
    path, code, reason = unreadable(tmp_path, kind)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        reader(path)
    error = raised.value
    assert isinstance(error, OSError)
    assert (error.errno, error.strerror, error.filename) == (code, reason, path)
    assert path in str(error) and reason in str(error)


def test_file_names_that_are_not_utf8_come_back_as_given(tmp_path):
    name = os.fsdecode(b"caf\xe9.rec")  # Latin-1, as an old system may have written it
    path = os.path.join(tmp_path, name)
    with pytest.raises(recconvert.RecorderFileError) as raised:
        recconvert.read_frame(path)
    assert raised.value.filename == path
    write_file(path, record())
    assert len(recconvert.read_frame(path)) == 1
    assert recconvert.read_header(os.fsencode(path))["records"] == 1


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
