#include "input/input_events.h"

#include <algorithm>
#include <optional>

#include "input/event_primitives.h"
#include "input/text_typing.h"
#include "text/graphemes.h"
#include "vocabulary/gates.h"
#include "vocabulary/helper_error.h"
#include "vocabulary/json_params.h"
#include "windows/ax_read.h"
#include "windows/display_frames.h"
#include "windows/window_inventory.h"

namespace deskhand {

using json = nlohmann::json;
using namespace platform::cg;

namespace {

constexpr std::uint64_t kAfterActivation = 120000;
constexpr std::uint64_t kAfterPointerMove = 30000;
constexpr std::uint64_t kButtonHeld = 25000;
constexpr std::uint64_t kAfterClick = 40000;
constexpr std::uint64_t kAfterDragStep = 16000;
constexpr std::uint64_t kKeyHeld = 15000;
constexpr int kDragSteps = 12;

struct Button {
  std::uint32_t button, down, up;
};

Button buttonOf(const json& event) {
  const std::string* name = readText(event, "button");
  if (name && *name == "right") return {kMouseButtonRight, kRightMouseDown, kRightMouseUp};
  if (name && *name == "middle") return {kMouseButtonCenter, kOtherMouseDown, kOtherMouseUp};
  return {kMouseButtonLeft, kLeftMouseDown, kLeftMouseUp};
}

std::vector<std::string> modifiersOf(const json& event) {
  const json* m = member(event, "modifiers");
  if (m == nullptr || !m->is_array()) return {};
  std::vector<std::string> names;
  for (const auto& item : *m) {
    if (!item.is_string()) return {};
    names.push_back(item.get<std::string>());
  }
  return names;
}

class Gesture {
 public:
  Gesture(Context& context, Delivery& delivery, const json& event)
      : context_(context),
        delivery_(delivery),
        event_(event),
        events_(context.platform.events()),
        system_(context.platform.system()),
        source_(context.state.eventSource),
        modifiers_(modifiersOf(event)) {}

  void clickOrMove(bool click) {
    platform::Point p = onDisplay(point(&event_));
    Button b = buttonOf(event_);
    auto count = readNumber(event_, "count");
    if (delivery_.foreground()) {
      auto move = events_.createMouseEvent(source_, kMouseMoved, p, b.button);
      if (made(move, delivery_)) {
        delivery_.postToTap(*move);
        system_.sleepMicros(kAfterPointerMove);
      }
    }
    if (!click) return;
    std::int64_t n = count ? saturatingInt64(*count) : 1;
    n = std::clamp<std::int64_t>(n, 1, kMaxClicks);
    const std::uint64_t mask = flags(modifiers_);
    for (std::int64_t i = 1; i <= n; ++i) {
      // Between whole clicks: a button is never left held.
      if (i > 1 && context_.isCancelled()) throw HelperError("failed", "cancelled");
      auto down = events_.createMouseEvent(source_, b.down, p, b.button);
      auto up = events_.createMouseEvent(source_, b.up, p, b.button);
      if (!made(down, delivery_) || !made(up, delivery_)) continue;
      for (auto* e : {&*down, &*up}) {
        e->flags = mask;
        e->integerFields[kFieldMouseClickState] = i;
      }
      delivery_.post(*down);
      system_.sleepMicros(kButtonHeld);
      delivery_.post(*up);
      system_.sleepMicros(kAfterClick);
    }
  }

  void scroll() {
    platform::Point p = onDisplay(point(&event_));
    auto dy = readNumber(event_, "dy");
    auto dx = readNumber(event_, "dx");
    std::int32_t wheel1 = saturatingInt32(-(dy ? *dy : 0.0));
    std::int32_t wheel2 = saturatingInt32(-(dx ? *dx : 0.0));
    auto e = events_.createScrollWheelEvent(source_, kScrollUnitLine, 2, wheel1, wheel2, 0);
    if (!made(e, delivery_)) return;
    e->location = p;
    delivery_.post(*e);
  }

  void drag() {
    if (!delivery_.foreground()) throw HelperError("needs_foreground", "Dragging needs the real mouse.");
    platform::Point from = point(member(event_, "from"));
    platform::Point to = point(member(event_, "to"));
    onDisplay(from);
    onDisplay(to);
    const std::uint64_t mask = flags(modifiers_);
    auto down = events_.createMouseEvent(source_, kLeftMouseDown, from, kMouseButtonLeft);
    if (!made(down, delivery_)) return;
    down->flags = mask;
    delivery_.postToTap(*down);
    platform::Point at = from;
    for (int i = 1; i <= kDragSteps; ++i) {
      // Cancelled, the drag ends where it is: the button is let go there.
      if (context_.isCancelled()) break;
      at = {from.x + (to.x - from.x) * i / kDragSteps, from.y + (to.y - from.y) * i / kDragSteps};
      if (auto step = events_.createMouseEvent(source_, kLeftMouseDragged, at, kMouseButtonLeft)) {
        step->flags = mask;
        delivery_.postToTap(*step);
      }
      system_.sleepMicros(kAfterDragStep);
    }
    if (auto up = events_.createMouseEvent(source_, kLeftMouseUp, at, kMouseButtonLeft)) delivery_.postToTap(*up);
    if (context_.isCancelled()) throw HelperError("failed", "cancelled");
  }

  void key() {
    const std::string* k = readText(event_, "key");
    if (k == nullptr) throw HelperError("failed", "key missing");
    auto found = context_.state.KEY_CODES.find(unicodeLowercase(*k));
    if (found == context_.state.KEY_CODES.end()) {
      // Outside the table, one character (é) is typed; a name of several
      // characters ("Page_Down", "ctrl+c") is not a character, and typing its
      // letters into the focused document would be a harmful guess.
      if (!modifiers_.empty() || (!k->empty() && !isOneCharacter(*k))) throw HelperError("unsupported", "no key named " + *k);
      typeText(delivery_, *k);
      return;
    }
    auto down = events_.createKeyboardEvent(source_, found->second, true);
    auto up = events_.createKeyboardEvent(source_, found->second, false);
    if (!made(down, delivery_) || !made(up, delivery_)) return;
    const std::uint64_t mask = flags(modifiers_);
    down->flags = mask;
    up->flags = mask;
    delivery_.post(*down);
    system_.sleepMicros(kKeyHeld);
    delivery_.post(*up);
  }

  void text() {
    const std::string* t = readText(event_, "text");
    typeText(delivery_, t ? *t : std::string());
  }

 private:
  // A point of the pointer's on no display is refused: the window system
  // would take the pointer to the nearest edge and act there, on whatever
  // is in that corner.
  platform::Point onDisplay(platform::Point p) {
    if (!onADisplay(displayFrames(context_.platform), p))
      throw HelperError("not_found", "no display at " + numberText(p.x) + "," + numberText(p.y));
    return p;
  }

  Context& context_;
  Delivery& delivery_;
  const json& event_;
  platform::Events& events_;
  platform::System& system_;
  const platform::EventSource& source_;
  std::vector<std::string> modifiers_;
};

}  // namespace

json input(Context& context, const json& params) {
  const bool foreground = readBool(params, "foreground").value_or(false);
  // Before the grant: no grant would make it possible, and asking for one
  // would send the host round in circles.
  if (foreground) requireCapability(context, platform::Capability::ForegroundInput);
  requireAccessibility(context);
  const json* event = readObject(params, "event");
  const std::string* type = event ? readText(*event, "type") : nullptr;
  if (type == nullptr) throw HelperError("failed", "input needs an event");

  if (foreground) requireUnlocked(context);

  std::optional<platform::Pid> target;
  const std::string* windowText = readText(params, "window");
  std::optional<std::uint32_t> window = windowText ? parseUInt32Id(*windowText) : std::nullopt;
  if (window) {
    // A window named by a valid id that no window has is a target that has
    // gone: nothing is delivered, in the foreground neither, where it would
    // land in whatever has focus now.
    auto info = windowInfo(context.platform, *window);
    if (!info) throw HelperError("not_found", "no window " + std::to_string(*window));
    target = info->pid;
  }
  if (target) {
    if (foreground) {
      auto& workspace = context.platform.workspace();
      if (auto app = workspace.runningApplication(*target)) workspace.activate(*app, 0);
      context.platform.system().sleepMicros(kAfterActivation);
    }
  } else if (!foreground) {
    throw HelperError("needs_foreground", "no window named for a background event");
  }

  Delivery delivery(context, target, foreground, window);
  Gesture gesture(context, delivery, *event);
  if (*type == "click") {
    gesture.clickOrMove(true);
  } else if (*type == "move") {
    gesture.clickOrMove(false);
  } else if (*type == "scroll") {
    gesture.scroll();
  } else if (*type == "drag") {
    gesture.drag();
  } else if (*type == "key") {
    gesture.key();
  } else if (*type == "text") {
    gesture.text();
  } else {
    throw HelperError("unsupported", "unknown event " + *type);
  }
  return json::object();
}

}  // namespace deskhand
