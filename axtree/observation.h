#pragma once
// What an action changed in its window: the window's tree before it (the
// last observation's reading while the application has sent nothing since),
// and read again once the application has shown something of the action and
// then been quiet a moment (at most 1 s after it), compared element by
// element through their stable refs; and the windows that opened or closed
// meanwhile.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "axtree/tree_walk.h"
#include "vocabulary/context.h"

namespace deskhand {

class Observation {
 public:
  // Reads the window (none: the focused window) before the action. Never
  // throws: what cannot be read is told by finish(). `typed`: the text the
  // action types, which finish() waits to see reach the focused field.
  Observation(Context& context, std::optional<platform::WindowNumber> window,
              std::optional<std::string> typed = std::nullopt);
  ~Observation();
  // After the action: {"window", "added", "removed", "changed", "focus",
  // "windowsOpened", "windowsClosed", "settled"} (lists only when not
  // empty), or {"unavailable": why}. Never throws.
  nlohmann::json finish();

 private:
  Context& context_;
  std::optional<platform::WindowNumber> window_;
  std::optional<WalkResult> before_;
  std::optional<std::string> why_;
  nlohmann::json windowsBefore_;
  std::shared_ptr<platform::ChangeWatch> watch_;
  std::uint64_t seen_ = 0;  // the watch's count before the action
  bool reused_ = false;     // before_ is the last observation's reading
  std::optional<std::string> typed_;
  std::optional<std::size_t> typedInto_;  // the focused field before, in before_
};

// The window an acting request will act in: an element ref's window, the
// input's window, else the focused one; none when none can be told.
std::optional<platform::WindowNumber> actedWindow(Context& context, const std::string& method,
                                                  const nlohmann::json& params);

}  // namespace deskhand
