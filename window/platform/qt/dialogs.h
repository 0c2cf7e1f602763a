// What the Qt implementation's dialogs make of the platform's requests, where
// it is more than passing them on.
#ifndef WINDOW_PLATFORM_QT_DIALOGS_H_
#define WINDOW_PLATFORM_QT_DIALOGS_H_

#include <QStringList>
#include <string>

namespace platform::qt {

// Filter entries (TOpenDialog::Filter) as Qt's file dialog takes them: the
// description as shown, and patterns that match names in any case.
QStringList NameFiltersOf(const std::string& Filter);

}  // namespace platform::qt

#endif  // WINDOW_PLATFORM_QT_DIALOGS_H_
