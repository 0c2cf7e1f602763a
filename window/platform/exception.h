// The error the platform's operations raise: a message for the user.
#ifndef WINDOW_PLATFORM_EXCEPTION_H_
#define WINDOW_PLATFORM_EXCEPTION_H_

#include <QString>
#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(const QString& Message)
      : message_(Message), utf8_(Message.toStdString()) {}

  const QString& Message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

}  // namespace platform

#endif  // WINDOW_PLATFORM_EXCEPTION_H_
