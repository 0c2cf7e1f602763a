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
    read or since its partitions were planned. An ``OSError``: ``errno``,
    ``strerror`` (the reason) and ``filename`` are set, and its class is also
    the ``OSError`` subclass of its errno (``FileNotFoundError``,
    ``PermissionError``, ``IsADirectoryError``, ...)."""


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
    RecorderFileError of its errno, naming the file."""
    if isinstance(error, RecorderFileError):
        return error
    code = error.errno if error.errno is not None else _errno_of_class(type(error))
    reason = error.strerror or os.strerror(code)
    return file_error(code, reason, filename if isinstance(filename, (str, bytes)) else None)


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
