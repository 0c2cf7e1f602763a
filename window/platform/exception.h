// The error the platform's operations raise: a message for the user.
#ifndef WINDOW_PLATFORM_EXCEPTION_H_
#define WINDOW_PLATFORM_EXCEPTION_H_

#include <exception>
#include <string>
#include <utility>

namespace platform {

// Texts, here and throughout the platform layer, are UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message) : message_(std::move(Message)) {}

  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace platform

#endif  // WINDOW_PLATFORM_EXCEPTION_H_
