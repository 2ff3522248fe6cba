#include "platform/macos/mac_events.h"

#include <CoreGraphics/CoreGraphics.h>

#include <mutex>

#include "platform/macos/cf_ref.h"

namespace deskhand::macos {

namespace {

class MacEventSource final : public platform::EventSourceObject {
 public:
  explicit MacEventSource(CFRef<CGEventSourceRef> ref) : ref_(std::move(ref)) {}
  CGEventSourceRef ref() const { return ref_.get(); }

 private:
  CFRef<CGEventSourceRef> ref_;
};

CGEventSourceRef sourceOf(const platform::EventSource& source) {
  const auto* mine = dynamic_cast<const MacEventSource*>(source.get());
  return mine != nullptr ? mine->ref() : nullptr;
}

// The seam's events are plain values the core fills in; the platform's event
// is made from one when it is posted. Creation is still asked of the platform
// when the core creates, so that a refusal is seen where the core expects it.
class MacEvents final : public platform::Events {
 public:
  platform::EventSource createSource(std::int32_t stateId) override {
    auto ref = CFRef<CGEventSourceRef>::adopt(CGEventSourceCreate(static_cast<CGEventSourceStateID>(stateId)));
    if (!ref) return nullptr;
    auto source = std::make_shared<const MacEventSource>(std::move(ref));
    std::lock_guard lock(mutex_);
    source_ = source;
    return source;
  }

  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override {
    auto event = platform::Event::mouse(sourceOf(source) != nullptr, type, at, button);
    if (!make(event)) return std::nullopt;
    return event;
  }

  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override {
    auto event = platform::Event::keyboard(sourceOf(source) != nullptr, keyCode, keyDown);
    if (!make(event)) return std::nullopt;
    return event;
  }

  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override {
    auto event =
        platform::Event::scrollWheel(sourceOf(source) != nullptr, unit, wheelCount, wheel1, wheel2, wheel3);
    if (!make(event)) return std::nullopt;
    return event;
  }

  void post(std::uint32_t tap, const platform::Event& event) override {
    auto made = make(event);
    if (made) CGEventPost(static_cast<CGEventTapLocation>(tap), made.get());
  }

  // Posting to a process is the delivery: the platform says nothing more.
  platform::Posted postToPid(platform::Pid pid, const platform::Event& event) override {
    auto made = make(event);
    if (!made) return platform::Posted::Ignored;
    CGEventPostToPid(pid, made.get());
    return platform::Posted::Taken;
  }

  // Every process takes events posted to it.
  bool canPostToPid(platform::Pid, const platform::Event&) override { return true; }

  // An event made now carries the pointer's location.
  std::optional<platform::Point> pointerLocation() override {
    auto now = CFRef<CGEventRef>::adopt(CGEventCreate(nullptr));
    if (!now) return std::nullopt;
    CGPoint at = CGEventGetLocation(now.get());
    return platform::Point{at.x, at.y};
  }

  // A keyboard event carries its text whatever the layout.
  std::optional<std::string> cannotType(const std::u16string&) override { return std::nullopt; }

  double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) override {
    return CGEventSourceSecondsSinceLastEventType(static_cast<CGEventSourceStateID>(stateId),
                                                  static_cast<CGEventType>(eventType));
  }

 private:
  // The platform event for a seam event, with every field the core set.
  CFRef<CGEventRef> make(const platform::Event& event) {
    CGEventSourceRef source = nullptr;
    std::shared_ptr<const MacEventSource> keep;
    if (event.fromSource) {
      std::lock_guard lock(mutex_);
      keep = source_;
      source = keep != nullptr ? keep->ref() : nullptr;
    }
    CFRef<CGEventRef> made;
    switch (event.kind) {
      case platform::Event::Kind::Mouse:
        made = CFRef<CGEventRef>::adopt(CGEventCreateMouseEvent(source, static_cast<CGEventType>(event.type),
                                                                CGPoint{event.location.x, event.location.y},
                                                                static_cast<CGMouseButton>(event.button)));
        break;
      case platform::Event::Kind::Keyboard:
        made = CFRef<CGEventRef>::adopt(CGEventCreateKeyboardEvent(source, event.keyCode, event.keyDown));
        break;
      case platform::Event::Kind::ScrollWheel:
        made = CFRef<CGEventRef>::adopt(CGEventCreateScrollWheelEvent2(
            source, static_cast<CGScrollEventUnit>(event.scrollUnit), event.wheelCount, event.wheel1, event.wheel2,
            event.wheel3));
        if (made) CGEventSetLocation(made.get(), CGPoint{event.location.x, event.location.y});
        break;
    }
    if (!made) return made;
    if (event.flags) CGEventSetFlags(made.get(), *event.flags);
    for (const auto& [field, value] : event.integerFields)
      CGEventSetIntegerValueField(made.get(), static_cast<CGEventField>(field), value);
    if (!event.unicodeText.empty()) {
      static_assert(sizeof(UniChar) == sizeof(char16_t));
      CGEventKeyboardSetUnicodeString(made.get(), event.unicodeText.size(),
                                      reinterpret_cast<const UniChar*>(event.unicodeText.data()));
    }
    return made;
  }

  std::mutex mutex_;
  // The source the helper made; events created from a source are made from it.
  std::shared_ptr<const MacEventSource> source_;
};

}  // namespace

std::unique_ptr<platform::Events> makeMacEvents() { return std::make_unique<MacEvents>(); }

}  // namespace deskhand::macos
