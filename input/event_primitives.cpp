#include "input/event_primitives.h"

#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/window_inventory.h"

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
    if (!events.canPostToPid(*pid_, event))
      throw HelperError("needs_foreground", "no background route to that window", std::nullopt,
                        instead(event, platform::Posted::Ignored, false));
    routeChecked_ = true;
  }
  tag(context_.state, event);
  posted_ = true;
  switch (events.postToPid(*pid_, event)) {
    case platform::Posted::Taken: return;
    case platform::Posted::Ignored:
      throw HelperError("needs_foreground", "the window did not take the input in the background", std::nullopt,
                        instead(event, platform::Posted::Ignored, true));
    case platform::Posted::NoEffectSeen:
      throw HelperError("failed", "the input reached the window in the background but nothing was seen to change",
                        std::nullopt, instead(event, platform::Posted::NoEffectSeen, true));
  }
}

std::string Delivery::instead(const platform::Event& event, platform::Posted outcome, bool routed) const {
  namespace cg = platform::cg;
  const std::string front = "send it with foreground: true (the window is brought to the front first)";
  // A window whose program offers no accessibility objects can only be
  // reached as a person reaches it.
  if (!routed && window_) {
    std::int32_t code = platform::ax::kSuccess;
    try {
      code = context_.platform.accessibility().copyAttributeValue(axWindow(context_.platform, *window_).first,
                                                                 "AXChildren").code;
    } catch (const HelperError&) {
    }
    if (code == platform::ax::kNotImplemented)
      return "its program offers no accessibility objects, so nothing reaches it in the background: " + front;
  }
  const bool typing = event.kind == platform::Event::Kind::Keyboard && !event.unicodeText.empty();
  if (outcome == platform::Posted::NoEffectSeen) {
    if (typing)
      return "the text field that had it did not change: click the field the text is for (or focus it by "
             "its ref), then type again, or " + front;
    return "read the window to see whether it acted before sending it again";
  }
  switch (event.kind) {
    case platform::Event::Kind::Mouse:
      if (event.type == cg::kLeftMouseDown && !(event.flags && *event.flags != 0))
        return "what is at that point cannot be clicked in the background: press its element by its ref (from a "
               "snapshot), or " + front;
      return "only a left click without modifiers goes in the background: " + front;
    case platform::Event::Kind::Keyboard:
      if (typing)
        return "no text field of the window takes typing in the background: click the field first (or focus it "
               "by its ref), or " + front;
      return "in the background only typing, return, backspace and delete reach a text field: " + front;
    case platform::Event::Kind::ScrollWheel:
      return "scrolling needs the pointer: scrollIntoView on an element, or " + front;
  }
  return front;
}

void Delivery::postToTap(platform::Event& event) {
  tag(context_.state, event);
  posted_ = true;
  context_.platform.events().post(platform::cg::kHIDEventTap, event);
}

}  // namespace deskhand
