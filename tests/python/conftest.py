"""Shared helpers of the recconvert package's tests: recorder files made byte
by byte or by recgen, and rec2txt's CSV of them read as the README shows.

CTest passes the programs of the build: REC2TXT, RECGEN and SAMPLE (the
shipped samples/sample.rec); PYTHONPATH holds the package built beside them.
"""
import json
import os
import socket
import subprocess

import fsspec
import fsspec.implementations.memory
import pandas as pd
import pytest

CHANNELS = [f"ch{i}" for i in range(10)]
REC2TXT = os.environ["REC2TXT"]
RECGEN = os.environ["RECGEN"]
SAMPLE = os.environ["SAMPLE"]
NO_VALUE = object()  # a sample without value in record()


def sample_bytes(sample):
    """A sample's two bytes: a tenths value, NO_VALUE (0x80 0x11) or raw bytes."""
    if sample is NO_VALUE:
        return bytes([0x80, 0x11])
    if isinstance(sample, bytes):
        return sample
    return (sample & 0xFFFF).to_bytes(2, "big")


def record(samples=(0,) * 10, clock=(2009, 7, 3, 14, 5, 9)):
    """One 28-byte record; clock is (year, month, day, hour, minute, second) as stored."""
    year, month, day, hour, minute, second = clock
    body = b"".join(sample_bytes(s) for s in samples)
    return body + bytes([hour, minute, second, 0xEE, year - 1792, month, day, 0xEE])


HEADER = bytes([1, 2, 3, 200, 0, 255, 10, 20, 30, 40, 50, 60])


def write_file(path, *records, header=HEADER, tail=b""):
    with open(path, "wb") as f:
        f.write(header + b"".join(records) + tail)
    return str(path)


def recgen(path, records, kind, seed=1):
    subprocess.run([RECGEN, "-n", str(records), "--kind", kind, "--seed", str(seed), str(path)],
                   check=True)
    return str(path)


def rec2txt_csv(path, tmp_path, *options):
    """rec2txt's CSV of the file as pandas reads it, with the documented options
    and exact decimals; and rec2txt's JSON summary of the file."""
    output = tmp_path / "converted.csv"
    run = subprocess.run([REC2TXT, "-q", "-f", "--format", "csv", "--summary", "json",
                          "-o", str(output), *options, str(path)],
                         check=True, stdout=subprocess.PIPE)
    frame = pd.read_csv(output, dtype={"timestamp": str, **{c: "float64" for c in CHANNELS}},
                        float_precision="round_trip")
    # to_datetime here rather than parse_dates, so that a column of empty
    # timestamps is NaT of datetime64[ns] as well.
    frame["timestamp"] = pd.to_datetime(frame["timestamp"], format="%Y-%m-%dT%H:%M:%S")
    frame.index = pd.RangeIndex(len(frame))  # not the object index of an empty file's
    return frame, json.loads(run.stdout)["files"][0]


class BytesPath:
    """A path that os.fspath gives as bytes: an os.PathLike[bytes]."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


class FailingFileSystem(fsspec.implementations.memory.MemoryFileSystem):
    """A memory file system whose files list but cannot be opened, as when a
    remote store's token has expired: an error of the file system's own, not
    an OSError. Those whose name holds "unclosable" open and read, and fail
    as they are closed."""

    protocol = "failing"

    @classmethod
    def _strip_protocol(cls, path):
        return super()._strip_protocol(path.replace("failing://", "memory://"))

    def _open(self, path, *args, **kwargs):
        if "unclosable" not in path:
            raise RuntimeError("the token has expired")
        file = super()._open(path, *args, **kwargs)

        def close():
            raise RuntimeError("the session has ended")

        file.close = close
        return file


fsspec.register_implementation("failing", FailingFileSystem, clobber=True)


def free_local_port():
    """A port of this machine that nothing listens on, just now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture
def sample():
    return SAMPLE
