#include "window/platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// Bytes moved per read and write of a copy: few system calls, little memory.
constexpr std::size_t kCopyBufferSize = 64 * 1024;

qsizetype lastSeparator(const QString& path) {
#ifdef Q_OS_WIN
  return std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                   path.lastIndexOf(QLatin1Char(':'))});
#else
  return path.lastIndexOf(QLatin1Char('/'));
#endif
}

Exception CannotOpenFile(const QString& FileName) {
  return Exception(QStringLiteral("Cannot open file ") + QDir::toNativeSeparators(FileName));
}

Exception StreamReadError() { return Exception(QStringLiteral("Stream read error")); }
Exception StreamWriteError() { return Exception(QStringLiteral("Stream write error")); }

}  // namespace

std::filesystem::path ToPath(const QString& name) {
#ifdef Q_OS_WIN
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

QString FromPath(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

bool FileExists(const QString& name) {
  const QFileInfo info(name);
  return info.exists() && !info.isDir();
}

QString GetCurrentDir() { return QDir::toNativeSeparators(QDir::currentPath()); }

QString ExtractFileName(const QString& path) { return path.mid(lastSeparator(path) + 1); }

QString ExtractFilePath(const QString& path) { return path.left(lastSeparator(path) + 1); }

bool SameFile(const QString& first, const QString& second) {
  std::error_code missing;  // a name that does not exist is no file at all
  return std::filesystem::equivalent(ToPath(first), ToPath(second), missing);
}

Exception CannotCreateFile(const QString& FileName) {
  return Exception(QStringLiteral("Cannot create file ") + QDir::toNativeSeparators(FileName));
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const QString& FileName, TFileMode Mode,
                         std::uint32_t NewFilePermissions)
    : fileName_(FileName) {
  try {
    if (Mode == fmOpenRead) {
      // The name is the program's own choice in a folder others may write: a
      // link there is followed only when it is the user's own or root's.
      const std::filesystem::path path = ToPath(FileName);
      const recorder::Folder folder =
          recorder::Folder::open(path.parent_path(), recorder::FileError::Operation::Open);
      input_.emplace(folder, path.filename().string(), path, recorder::InputLinks::FollowTrusted);
    } else {
      output_.emplace(recorder::OutputFile::create(
          ToPath(FileName), {recorder::Existing::Replace, recorder::Durability::Synced, false,
                             recorder::outputModeFor(NewFilePermissions)}));
    }
  } catch (const recorder::FileError&) {
    throw Mode == fmOpenRead ? CannotOpenFile(FileName) : CannotCreateFile(FileName);
  }
}

std::uint64_t TFileStream::Size() const { return input_ ? input_->size() : written_; }

std::uint32_t TFileStream::Permissions() const { return input_ ? input_->permissions() : 0666; }

void TFileStream::CopyFrom(TFileStream& Source, std::uint64_t Count,
                           const std::function<void()>& BetweenChunks) {
  if (!Source.input_) throw StreamReadError();
  if (!output_) throw StreamWriteError();
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(Count, kCopyBufferSize)));
  while (Count > 0) {
    if (BetweenChunks) BetweenChunks();
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(Count, buffer.size()));
    try {
      if (Source.input_->read(buffer.data(), chunk) != chunk) throw StreamReadError();
    } catch (const recorder::FileError&) {
      throw StreamReadError();
    }
    try {
      output_->write(buffer.data(), chunk);
    } catch (const recorder::FileError&) {
      throw StreamWriteError();
    }
    written_ += chunk;
    Count -= chunk;
  }
}

void TFileStream::Commit() {
  if (!output_) return;
  try {
    output_->commit();
  } catch (const recorder::FileError& error) {
    // The bytes are all written but the file could not take its name.
    if (error.operation() == recorder::FileError::Operation::Commit) {
      throw CannotCreateFile(fileName_);
    }
    throw StreamWriteError();
  }
}

}  // namespace platform
