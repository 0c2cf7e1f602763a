"""Where a recorder file comes from: a path on this machine (read by the C++
reader, which notices a file that changes while it is read), an open binary
file object or a descriptor, or a URL opened through fsspec. Each opens as a
reader with the same properties and methods as ``_recconvert.Reader``."""
from __future__ import annotations

import contextlib
import io
import os
import re
import sys
import urllib.parse
import warnings
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Tuple, Type, Union

from . import _errors
from ._options import whole_number
from ._recconvert import HEADER_SIZE, RECORD_SIZE, Decoding, Reader, decode, signature_of
# Used by the Dask reader through this module too.
from ._recconvert import compression_of_name as compression_of_name, fspath as fspath

# A path as the readers take it. Not bytes: as pandas.read_csv, the readers
# refuse bytes, bytearray and memoryview (fspath), which are far more often
# a file's content than a path spelt in bytes; os.PathLike[bytes] is a path.
FilePath = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
# A file to read, as every reader of the package takes it.
FileLike = Union[FilePath, BinaryIO, int]
# What a reader takes for a path (or refuses as one, in fspath).
PATH_TYPES = (str, os.PathLike, bytes, bytearray, memoryview)

_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*://")
_LOCAL_PROTOCOLS = ("file", "local")


def is_url(text: str) -> bool:
    return bool(_URL.match(text))


def protocol_of(url: str) -> str:
    return url.split("://", 1)[0].lower()


def local_path_of_url(url: str) -> str:
    """The path of a file:// URL (file:///data/a.rec, file://localhost/data/a.rec)."""
    parts = urllib.parse.urlsplit(url)
    if parts.netloc not in ("", "localhost"):
        raise ValueError(f"{url}: a file URL names a file of this machine, not of {parts.netloc}")
    return urllib.parse.unquote(parts.path)


def fsspec_module() -> Any:
    try:
        import fsspec  # type: ignore[import]
    except ImportError:
        raise ImportError("reading URLs needs the fsspec package "
                          "(Debian: apt install python3-fsspec)") from None
    return fsspec


@contextlib.contextmanager
def failures_of(name: Optional[str], *passing: Type[BaseException]) -> Iterator[None]:
    """What a file object or a file system raises in the block, as the
    RecorderFileError naming the file (_errors.from_failure): every way of
    failing to open or read a file is one, whoever's code failed. The
    classes `passing` (and MemoryError) are raised as they are."""
    try:
        yield
    except (_errors.RecorderFileError, MemoryError):
        raise
    except passing:
        raise
    except Exception as error:
        # An OSError's errno and reason say it all; another's traceback is
        # kept as the cause.
        raise _errors.from_failure(error, name) from (None if isinstance(error, OSError)
                                                      else error)


# fsspec's errors of the arguments, not of a file: an unknown protocol or
# options (ValueError, TypeError), a file system whose package is missing.
FSSPEC_ARGUMENT_ERRORS = (ValueError, TypeError, ImportError)


class Source:
    """A file to read: opens as a reader, closed by the context it returns."""

    name: Optional[str]

    def open(self) -> contextlib.AbstractContextManager[Any]:  # pragma: no cover - abstract
        raise NotImplementedError


class LocalFile(Source):
    def __init__(self, path: FilePath) -> None:
        self.path = os.path.expanduser(os.fsdecode(fspath(path)))
        self.name = self.path

    @contextlib.contextmanager
    def open(self) -> Iterator[Reader]:
        with Reader(self.path) as reader:  # the file let go at once, not when collected
            yield reader

    def version(self) -> Tuple[int, ...]:
        """The file now, as Reader.version tells it when opened."""
        try:
            status = os.stat(self.path)
        except OSError as error:
            raise _errors.from_os_error(error, self.path) from None
        return (status.st_size, status.st_mtime_ns, status.st_ctime_ns)


class FileObject(Source):
    """An open binary file object, read from its current position on."""

    def __init__(self, file: BinaryIO, name: Optional[str] = None) -> None:
        if isinstance(file, io.TextIOBase) or not hasattr(file, "read"):
            raise _not_binary()
        self.file = file
        given = getattr(file, "name", None) if name is None else name
        self.name = os.fsdecode(given) if isinstance(given, (str, bytes)) and given else None

    @contextlib.contextmanager
    def open(self) -> Iterator["ObjectReader"]:
        yield ObjectReader(self.file, self.name)


# The largest file descriptor: a C int's.
_MOST_DESCRIPTOR = 2**31 - 1


class Descriptor(FileObject):
    def __init__(self, descriptor: int) -> None:
        descriptor = whole_number(descriptor, "a file descriptor", 0, _MOST_DESCRIPTOR)
        name = f"file descriptor {descriptor}"
        with failures_of(name):  # not open (EBADF), a folder (EISDIR)
            file = open(descriptor, "rb", buffering=0, closefd=False)
        super().__init__(file, name)


class Url(Source):
    """A file named by a URL that fsspec opens (memory://, s3://, ...)."""

    def __init__(self, url: str, storage_options: Optional[Dict[str, Any]]) -> None:
        self.url = url
        self.name = url
        self.storage_options = dict(storage_options or {})

    def filesystem(self) -> Tuple[Any, str]:
        """fsspec's file system of the URL (which may connect to a server
        already) and the file's path in it."""
        fsspec = fsspec_module()
        with failures_of(self.url, *FSSPEC_ARGUMENT_ERRORS):
            fs, path = fsspec.core.url_to_fs(self.url, **self.storage_options)
        return fs, path

    @contextlib.contextmanager
    def open(self) -> Iterator["ObjectReader"]:
        compression = compression_of_name(self.url)
        fs, path = self.filesystem()
        with failures_of(self.url):
            file = fs.open(path, "rb", compression=_fsspec_compression(compression))
        with closing_of(file, self.url):
            yield ObjectReader(file, self.url, compression=compression, read_by_name=True)

    def version(self) -> Tuple[Any, ...]:
        """The file now: its size and fsspec's key of its properties."""
        fs, path = self.filesystem()
        with failures_of(self.url):
            return (fs.size(path), fs.ukey(path))


# fsspec's names of the compressed formats a URL's suffix may name, as the
# package names them (compression_of_name): a URL is read through its
# decompressor by its name, as a path is.
_FSSPEC_COMPRESSIONS = {"gzip": "gzip", "xz": "xz", "bzip2": "bz2", "zstd": "zstd"}


def _fsspec_compression(compression: Optional[str]) -> Optional[str]:
    if compression is None:
        return None
    import fsspec.compression  # type: ignore[import]

    name = _FSSPEC_COMPRESSIONS[compression]
    if name not in fsspec.compression.compr:
        raise ImportError(f"reading {compression}-compressed URLs needs the zstandard package "
                          "(Debian: apt install python3-zstandard)")
    return name


@contextlib.contextmanager
def closing_of(file: Any, name: str) -> Iterator[None]:
    """Closes a file opened for reading after the block: a failure to close
    it (a remote file's) is a RecorderFileError too, unless the block's own
    error is on its way out, which it would hide."""
    try:
        yield
    except BaseException:
        with contextlib.suppress(Exception):
            file.close()
        raise
    with failures_of(name):
        file.close()


def source_of(file: FileLike, storage_options: Optional[Dict[str, Any]] = None) -> Source:
    """The Source of what a reader was given."""
    if isinstance(file, Source):
        return file
    if isinstance(file, bool):
        raise ValueError(f"not a file: {file!r}")
    if isinstance(file, int):
        _no_storage_options(storage_options, "a file descriptor")
        return Descriptor(file)
    if isinstance(file, PATH_TYPES):
        text = os.fsdecode(fspath(file))
        if is_url(text) and protocol_of(text) not in _LOCAL_PROTOCOLS:
            return Url(text, storage_options)
        _no_storage_options(storage_options, "a local file")
        return LocalFile(local_path_of_url(text) if is_url(text) else text)
    if hasattr(file, "read"):
        _no_storage_options(storage_options, "a file object")
        return FileObject(file)
    raise ValueError("a recorder file is a path, a URL, an open binary file or a file "
                     f"descriptor, not {type(file).__name__}")


def _no_storage_options(storage_options: Optional[Dict[str, Any]], what: str) -> None:
    if storage_options:
        raise ValueError(f"storage_options are for URLs that fsspec opens, not for {what}")


def _seekable(file: Any) -> bool:
    try:
        return bool(file.seekable())
    except (AttributeError, OSError, ValueError):
        return False


def _not_binary() -> ValueError:
    return ValueError("a file object must be opened in binary mode ('rb')")


class ObjectReader:
    """A recorder file in a binary file object, with Reader's properties and
    methods. An object that can seek is read in place, a record range at a
    time; one that cannot (a pipe, a socket) is read whole when opened. What
    the object raises is a RecorderFileError naming the file (failures_of).
    compression names the format the object decompresses, as Reader's does;
    read_by_name tells that the file is read by its name, whose suffix would
    read it decompressed (a URL), not handed over as an object."""

    def __init__(self, file: Any, name: Optional[str], *, compression: Optional[str] = None,
                 read_by_name: bool = False) -> None:
        self.path = name
        self.compression = compression
        self.read_by_name = read_by_name
        self._file = file
        self._data: Optional[Union[bytes, bytearray]] = None
        if getattr(file, "closed", False) is True:
            raise _errors.closed(name)
        if _seekable(file):
            with failures_of(name):
                self._base = file.tell()
                size = file.seek(0, io.SEEK_END) - self._base
                file.seek(self._base)
            header = self._read_exactly(min(size, HEADER_SIZE))
        else:
            self._base = 0
            self._data = self._read_to_end()
            size = len(self._data)
            header = self._data[:HEADER_SIZE]
        self.file_size = size
        self.missing_header_bytes = max(HEADER_SIZE - size, 0)
        self.record_count = max(size - HEADER_SIZE, 0) // RECORD_SIZE
        self.trailing_bytes = max(size - HEADER_SIZE, 0) % RECORD_SIZE
        self.header = tuple(bytes(header).ljust(HEADER_SIZE, b"\0")[:HEADER_SIZE - 1])
        self.position = 0

    def seek(self, record: int) -> None:
        if record > self.record_count:
            raise ValueError(f"record {record} is past the file's {self.record_count} records")
        self.position = record

    def read(self, max_records: int, decoding: Decoding) -> Tuple[Any, Any]:
        records = min(max_records, self.record_count - self.position)
        if not decoding.ranged:
            records = min(records, decoding.max_rows)
        offset = HEADER_SIZE + self.position * RECORD_SIZE
        size = records * RECORD_SIZE
        if self._data is not None:
            raw: Any = memoryview(self._data)[offset:offset + size]
        else:
            with failures_of(self.path):
                self._file.seek(self._base + offset)
            raw = self._read_exactly(size)
        if len(raw) != size:
            raise _errors.became_shorter(self.path)
        self.position += records
        return decode(raw, decoding)

    def _read_exactly(self, size: int) -> Union[bytes, bytearray]:
        """size bytes from the file's position, fewer only at its end."""
        if isinstance(self._file, io.BytesIO):
            with failures_of(self.path):
                return self._file.read(size)
        buffer = bytearray(size)
        view = memoryview(buffer)
        got = 0
        while got < size:
            count = self._read_into(view[got:])
            if not count:
                break
            got += count
        del view
        if got < size:
            del buffer[got:]
        return buffer

    def _read_into(self, view: memoryview) -> int:
        """Bytes read into the start of view: 0 only at the file's end."""
        if hasattr(self._file, "readinto"):
            with failures_of(self.path):
                count = self._file.readinto(view)
            if count is None:
                raise _errors.no_data_ready(self.path)
            return int(count)
        chunk = self._read_chunk(len(view))
        view[:len(chunk)] = chunk
        return len(chunk)

    def _read_to_end(self) -> bytes:
        chunks: List[bytes] = []
        while True:
            chunk = self._read_chunk(1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)

    def _read_chunk(self, most: int) -> bytes:
        """At most `most` bytes from the file's read(): empty only at its end."""
        with failures_of(self.path):
            chunk = self._file.read(most)
        if chunk is None:
            raise _errors.no_data_ready(self.path)
        if isinstance(chunk, str):
            raise _not_binary()
        return bytes(chunk)


def warn_of_the_file(reader: Any) -> None:
    """A RecorderWarning for a file read as records that looks compressed,
    and for one that may be cut off, as rec2txt warns."""
    name, shown = _names_of(reader)
    looks = None if reader.compression else signature_of(bytes(reader.header))
    if looks is not None:
        description, suffix = looks
        if suffix is None:
            advice = "looks like " + description + "; extract the recorder file from it to read it"
        elif name and getattr(reader, "read_by_name", True):
            advice = f"looks {description}; rename it to '{name}{suffix}' to read it decompressed"
        else:
            advice = f"looks {description}; decompress it first to read its records"
        _warn(f"{shown}: {advice}", name, reader)
    warn_if_cut_off(reader)


def warn_if_cut_off(reader: Any) -> None:
    """A RecorderWarning for a file that may be cut off, with the counts."""
    name, shown = _names_of(reader)
    if reader.trailing_bytes:
        count = reader.trailing_bytes
        _warn(f"{shown}: {count} byte{'s' if count != 1 else ''} after the last whole record "
              "ignored; the file may be cut off", name, reader)
    if reader.missing_header_bytes:
        _warn(f"{shown}: {reader.missing_header_bytes} of the {HEADER_SIZE} header bytes "
              "missing, shown as 0; the file may be cut off", name, reader)


def _names_of(reader: Any) -> Tuple[str, str]:
    """The reader's file as a warning's filename, and as its message shows it."""
    name = reader.path if isinstance(reader.path, str) else os.fsdecode(reader.path or "")
    return name, f"'{name}'" if name else "the file"


def _warn(message: str, name: str, reader: Any) -> None:
    warning = _errors.RecorderWarning(message, name, reader.trailing_bytes,
                                      reader.missing_header_bytes)
    warnings.warn(warning, stacklevel=_caller_stack_level())


def _caller_stack_level() -> int:
    """The stack level of the first caller outside this package, so that a
    warning points at the user's line."""
    package = __name__.rpartition(".")[0]
    frame = sys._getframe(1)
    level = 1
    while frame is not None and _in_package(frame.f_globals.get("__name__", ""), package):
        frame = frame.f_back  # type: ignore[assignment]
        level += 1
    return level


def _in_package(module: str, package: str) -> bool:
    return module == package or module.startswith(package + ".")
