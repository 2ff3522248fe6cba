#pragma once
// The vocabulary of synthesized input: modifier flags, tagging, where events go.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/context.h"

namespace deskhand {

// The OR of the masks of the recognised modifier names; others add nothing.
std::uint64_t flags(const std::vector<std::string>& names);

// Stamps the event with INJECTED_TAG so an observer can tell it from the user's input.
void tag(const ProcessState& state, platform::Event& event);

// A point parameter: an object whose "x" and "y" are numbers; throws "missing point".
platform::Point point(const nlohmann::json* value);

// Where the events of one request go: into the system's input stream
// (foreground, or when no process is named) or to one process. A process that
// cannot receive background events refuses the first one, before anything of
// the gesture has been posted.
class Delivery {
 public:
  Delivery(Context& context, std::optional<platform::Pid> pid, bool foreground,
           std::optional<platform::WindowNumber> window = std::nullopt)
      : context_(context), pid_(pid), foreground_(foreground), window_(window) {}

  // Tags and posts by the delivery rule.
  void post(platform::Event& event);
  // Tags and posts into the system's input stream whatever the rule says.
  void postToTap(platform::Event& event);

  Context& context() { return context_; }
  const std::optional<platform::Pid>& pid() const { return pid_; }
  bool foreground() const { return foreground_; }
  // Whether any event of the request has been posted.
  bool posted() const { return posted_; }

 private:
  // What does reach the window when the background does not.
  std::string instead(const platform::Event& event, platform::Posted outcome, bool routed) const;

  Context& context_;
  std::optional<platform::Pid> pid_;
  bool foreground_;
  std::optional<platform::WindowNumber> window_;
  bool routeChecked_ = false;
  bool posted_ = false;
};

// Whether the platform made the event. When it made none and nothing of the
// request has been sent yet, the request fails: input that was never sent is
// not answered as if it had been. Once part of it has gone, the event is
// skipped (false), as the rest of the gesture still goes.
bool made(const std::optional<platform::Event>& event, const Delivery& delivery);

}  // namespace deskhand
