#pragma once
// The one error type that handlers and gates raise for the host to see.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace deskhand {

// `step` names what does work instead, where the helper can tell. The line
// protocol's methods keep their messages as callers parse them; the step is
// said where the message is the helper's own (an extension's, MCP's text).
class HelperError : public std::exception {
 public:
  HelperError(std::string code, std::string message, std::optional<std::string> grant = std::nullopt,
              std::optional<std::string> step = std::nullopt)
      : code_(std::move(code)), message_(std::move(message)), grant_(std::move(grant)), step_(std::move(step)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& grant() const { return grant_; }
  const std::optional<std::string>& step() const { return step_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The same error with the step that works named.
  HelperError withStep(std::string step) const { return HelperError(code_, message_, grant_, std::move(step)); }
  // The message with its step, for a text that is the helper's own.
  std::string messageWithStep() const { return step_ ? message_ + "; " + *step_ : message_; }

 private:
  std::string code_;
  std::string message_;
  std::optional<std::string> grant_;
  std::optional<std::string> step_;
};

// A failure passed on from the platform (a launch or a capture that failed). It
// reaches the host as "failed" with the platform's description.
class PlatformFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace deskhand
