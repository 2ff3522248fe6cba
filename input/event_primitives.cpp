#include "input/event_primitives.h"

#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"

namespace deskhand {

std::uint64_t flags(const std::vector<std::string>& names) {
  std::uint64_t mask = 0;
  for (const auto& n : names) {
    if (n == "cmd" || n == "win" || n == "meta") mask |= platform::cg::kFlagCommand;
    else if (n == "ctrl") mask |= platform::cg::kFlagControl;
    else if (n == "alt" || n == "option") mask |= platform::cg::kFlagAlternate;
    else if (n == "shift") mask |= platform::cg::kFlagShift;
  }
  return mask;
}

void tag(const ProcessState& state, platform::Event& event) {
  event.integerFields[platform::cg::kFieldSourceUserData] = state.INJECTED_TAG;
}

platform::Point point(const nlohmann::json* value) {
  if (value != nullptr && value->is_object()) {
    auto x = readNumber(*value, "x");
    if (x) {
      auto y = readNumber(*value, "y");
      if (y) return {*x, *y};
    }
  }
  throw HelperError("failed", "missing point");
}

bool made(const std::optional<platform::Event>& event, const Delivery& delivery) {
  if (event) return true;
  if (!delivery.posted()) throw HelperError("failed", "no input event could be made on this desktop");
  return false;
}

void Delivery::post(platform::Event& event) {
  if (foreground_ || !pid_) {
    postToTap(event);
    return;
  }
  auto& events = context_.platform.events();
  if (!routeChecked_) {
    if (!events.canPostToPid(*pid_, event)) throw HelperError("needs_foreground", "no background route to that window");
    routeChecked_ = true;
  }
  tag(context_.state, event);
  posted_ = true;
  switch (events.postToPid(*pid_, event)) {
    case platform::Posted::Taken: return;
    case platform::Posted::Ignored:
      throw HelperError("needs_foreground", "the window did not take the input in the background");
    case platform::Posted::NoEffectSeen:
      throw HelperError("failed", "the input reached the window in the background but nothing was seen to change");
  }
}

void Delivery::postToTap(platform::Event& event) {
  tag(context_.state, event);
  posted_ = true;
  context_.platform.events().post(platform::cg::kHIDEventTap, event);
}

}  // namespace deskhand
