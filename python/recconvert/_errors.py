"""The exceptions and warnings of the recconvert package.

A file that cannot be read raises a ``RecorderFileError``, an ``OSError``
whose class also follows its errno as Python's own errors do: a missing file
is both a ``RecorderFileError`` and a ``FileNotFoundError``, no permission a
``PermissionError``, a folder an ``IsADirectoryError``. So both
``except FileNotFoundError`` (as written around pandas readers) and
``except recconvert.RecorderFileError`` (every reading failure) catch it.
"""
from __future__ import annotations

import errno as _errno
import os
from typing import Dict, Optional, Type

__all__ = ["RecorderFileError", "RecorderWarning", "file_error"]


class RecorderFileError(OSError):
    """A recorder file that cannot be opened or read: missing, no permission,
    not a regular file, a read error, or a file that changed while it was
    read or since its partitions were planned; a descriptor that is not open,
    a closed or non-blocking file object, and whatever a file object or an
    fsspec file system raises while it is opened or read. An ``OSError``:
    ``errno``, ``strerror`` (the reason) and ``filename`` are set (``None``
    for a file object without a name), and its class is also the ``OSError``
    subclass of its errno (``FileNotFoundError``, ``PermissionError``,
    ``IsADirectoryError``, ...). An error that was no ``OSError`` (the
    ``EOFError`` of a compressed stream cut short, a file system's own) is
    an input/output error (``EIO``) whose reason names its class and message,
    and is kept as the ``__cause__``."""


class RecorderWarning(UserWarning):
    """A file that may be cut off: bytes after its last whole record, which
    are not read, or a header shorter than its 12 bytes, whose missing bytes
    read as 0. ``filename``, ``trailing_bytes`` and ``missing_header_bytes``
    tell which file and how much."""

    def __init__(self, message: str, filename: str, trailing_bytes: int,
                 missing_header_bytes: int) -> None:
        super().__init__(message)
        self.filename = filename
        self.trailing_bytes = trailing_bytes
        self.missing_header_bytes = missing_header_bytes

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (type(self), (str(self), self.filename, self.trailing_bytes,
                             self.missing_header_bytes))


# Python's own subclasses of OSError, each chosen by errno (PEP 3151); a
# RecorderFileError of that errno is an instance of it as well.
_ERRNO_CLASSES = (BlockingIOError, ChildProcessError, BrokenPipeError, ConnectionAbortedError,
                  ConnectionRefusedError, ConnectionResetError, ConnectionError,
                  FileExistsError, FileNotFoundError, InterruptedError, IsADirectoryError,
                  NotADirectoryError, PermissionError, ProcessLookupError, TimeoutError)


def _recorder_class(base: Type[OSError]) -> Type[RecorderFileError]:
    name = "Recorder" + base.__name__
    cls = type(name, (RecorderFileError, base), {
        "__doc__": f"A RecorderFileError that is also a {base.__name__}.",
        "__module__": "recconvert",
    })
    return cls


_RECORDER_CLASSES: Dict[type, Type[RecorderFileError]] = {
    base: _recorder_class(base) for base in _ERRNO_CLASSES}


def file_error(code: int, reason: str, filename: object) -> RecorderFileError:
    """The RecorderFileError for errno `code`, of the OSError subclass that
    Python itself would choose for that errno."""
    python_class = type(OSError(code, reason))
    cls = _RECORDER_CLASSES.get(python_class, RecorderFileError)
    return cls(code, reason, filename)


def from_os_error(error: OSError, filename: object) -> RecorderFileError:
    """An OSError of a file object or a file system (fsspec's), as the
    RecorderFileError of its errno, naming the file. One raised with a
    message alone (gzip's "CRC check failed") keeps it as the reason."""
    if isinstance(error, RecorderFileError):
        return error
    code = error.errno if error.errno is not None else _errno_of_class(type(error))
    reason = error.strerror or (str(error) if error.args else "") or os.strerror(code)
    return file_error(code, reason, _name_of(filename))


def from_failure(error: Exception, filename: object) -> RecorderFileError:
    """Whatever a file object or a file system raised while a file was
    opened or read, as the RecorderFileError naming the file: an OSError as
    the error of its errno; any other (the EOFError of a compressed stream
    cut short, an error of a file system's own) as an input/output error
    whose reason tells its class and message."""
    if isinstance(error, OSError):
        return from_os_error(error, filename)
    reason = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
    return file_error(_errno.EIO, reason, _name_of(filename))


def _name_of(filename: object) -> Optional[object]:
    """A file's name as an error gives it: None where it has none (a file
    object's empty name, its descriptor number)."""
    return filename if isinstance(filename, (str, bytes)) and filename else None


# The errno of an OSError raised without one, as FileNotFoundError(path) is.
_CLASS_ERRNOS: Dict[type, int] = {FileNotFoundError: _errno.ENOENT, PermissionError: _errno.EACCES,
                 IsADirectoryError: _errno.EISDIR, NotADirectoryError: _errno.ENOTDIR,
                 FileExistsError: _errno.EEXIST, TimeoutError: _errno.ETIMEDOUT,
                 InterruptedError: _errno.EINTR, ConnectionResetError: _errno.ECONNRESET,
                 ConnectionRefusedError: _errno.ECONNREFUSED,
                 ConnectionAbortedError: _errno.ECONNABORTED, BrokenPipeError: _errno.EPIPE}


def _errno_of_class(cls: type) -> int:
    for base in cls.__mro__:
        if base in _CLASS_ERRNOS:
            return _CLASS_ERRNOS[base]
    return _errno.EIO


def changed_since_planned(filename: str) -> RecorderFileError:
    return file_error(_errno.ESTALE,
                      "the file changed after its partitions were planned; read it again "
                      "with read_rec", filename)


def became_shorter(filename: Optional[str]) -> RecorderFileError:
    return file_error(_errno.EIO, "the file became shorter while it was read", filename)


def closed(filename: Optional[str]) -> RecorderFileError:
    return file_error(_errno.EBADF, "the file object is closed", filename)


def no_data_ready(filename: Optional[str]) -> RecorderFileError:
    """A non-blocking file object with nothing to read yet: its end is not
    known, so none of it is taken for the whole file."""
    return file_error(_errno.EAGAIN, "the file object is non-blocking and has no data ready; "
                      "give it in blocking mode", filename)
