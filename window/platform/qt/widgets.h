// The Qt widgets behind the platform's forms and controls, for Qt code alone:
// the rest of the Qt implementation, the Qt-only tests and tools.
#ifndef WINDOW_PLATFORM_QT_WIDGETS_H_
#define WINDOW_PLATFORM_QT_WIDGETS_H_

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <string>

#include "window/platform/forms.h"

namespace platform::qt {

QWidget& WidgetOf(const TForm& form);
QWidget& WidgetOf(const TControl& control);
QPushButton& WidgetOf(const TButton& button);
QLabel& WidgetOf(const TLabel& label);
QProgressBar& WidgetOf(const TProgressBar& bar);

// Texts and paths across the border: the platform's texts are UTF-8, paths
// are the system's own bytes.
QString ToQString(const std::string& text);
QString PathToQString(const std::filesystem::path& path);
std::filesystem::path PathFromQString(const QString& name);

}  // namespace platform::qt

#endif  // WINDOW_PLATFORM_QT_WIDGETS_H_
