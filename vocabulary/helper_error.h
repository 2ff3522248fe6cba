#pragma once
// The one error type that handlers and gates raise for the host to see.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace deskhand {

class HelperError : public std::exception {
 public:
  HelperError(std::string code, std::string message, std::optional<std::string> grant = std::nullopt)
      : code_(std::move(code)), message_(std::move(message)), grant_(std::move(grant)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& grant() const { return grant_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string code_;
  std::string message_;
  std::optional<std::string> grant_;
};

// A failure passed on from the platform (a launch or a capture that failed). It
// reaches the host as "failed" with the platform's description.
class PlatformFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace deskhand
