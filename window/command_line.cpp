#include "window/command_line.h"

#include <QFileInfo>

namespace {

const QString Usage = QStringLiteral("usage: recconvert [FILE]\n");

CommandLine Refused(const QString& reason) {
  return {{}, QStringLiteral("recconvert: ") + reason + QLatin1Char('\n') + Usage};
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments) {
  const QStringList given = arguments.mid(1);
  for (const QString& argument : given) {
    if (argument.startsWith(QLatin1Char('-'))) {
      return Refused(QStringLiteral("unknown option '") + argument + QLatin1Char('\''));
    }
  }
  if (given.size() > 1) return Refused(QStringLiteral("one file at a time"));
  if (given.isEmpty()) return {};
  // Relative to the working directory the program was started in, which the
  // conversion then leaves for the file's folder.
  return {QFileInfo(given.front()).absoluteFilePath(), {}};
}
