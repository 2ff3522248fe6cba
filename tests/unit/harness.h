#pragma once
// Runs handlers on a fake desktop built from a fixture.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "methods/dispatch.h"
#include "platform/fake/fake_desktop.h"
#include "vocabulary/context.h"
#include "vocabulary/helper_error.h"

namespace deskhand::testing {

using json = nlohmann::json;

struct ErrorSeen {
  std::string code;
  std::string message;
  std::optional<std::string> grant;
};

class Harness {
 public:
  explicit Harness(const json& fixture = json::object())
      : desktop(fixture), state(desktop), context{state, desktop, mainQueue} {}

  json call(const std::string& method, const json& params = json::object()) {
    return handle(context, method, params);
  }

  // The HelperError a call raises; fails the test when it answers instead.
  ErrorSeen error(const std::string& method, const json& params = json::object()) {
    try {
      json r = handle(context, method, params);
      ADD_FAILURE() << method << " answered " << r.dump() << " instead of failing";
    } catch (const HelperError& e) {
      return {e.code(), e.message(), e.grant()};
    }
    return {};
  }

  // The step that works, which the HelperError a call raises names beside its message.
  std::optional<std::string> step(const std::string& method, const json& params = json::object()) {
    try {
      json r = handle(context, method, params);
      ADD_FAILURE() << method << " answered " << r.dump() << " instead of failing";
    } catch (const HelperError& e) {
      return e.step();
    }
    return std::nullopt;
  }

  // Members are built in this order: state takes desktop, and context takes all three, so context
  // has to stay last.
  fake::FakeDesktop desktop;
  ProcessState state;
  MainQueue mainQueue;
  Context context;
};

// The grant counts too: an expected value without one does not match an error that names one.
inline bool operator==(const ErrorSeen& a, const ErrorSeen& b) {
  return a.code == b.code && a.message == b.message && a.grant == b.grant;
}

inline void PrintTo(const ErrorSeen& e, std::ostream* os) {
  *os << "{" << e.code << ", \"" << e.message << "\"" << (e.grant ? ", grant " + *e.grant : "") << "}";
}

}  // namespace deskhand::testing
