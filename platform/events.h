#pragma once
// Synthesized input: event creation, delivery, and the time since the last input.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/types.h"

namespace deskhand::platform {

// The platform's published event numbers.
namespace cg {
constexpr std::uint32_t kLeftMouseDown = 1;
constexpr std::uint32_t kLeftMouseUp = 2;
constexpr std::uint32_t kRightMouseDown = 3;
constexpr std::uint32_t kRightMouseUp = 4;
constexpr std::uint32_t kMouseMoved = 5;
constexpr std::uint32_t kLeftMouseDragged = 6;
constexpr std::uint32_t kKeyDown = 10;
constexpr std::uint32_t kKeyUp = 11;
constexpr std::uint32_t kScrollWheel = 22;
constexpr std::uint32_t kOtherMouseDown = 25;
constexpr std::uint32_t kOtherMouseUp = 26;

constexpr std::uint32_t kMouseButtonLeft = 0;
constexpr std::uint32_t kMouseButtonRight = 1;
constexpr std::uint32_t kMouseButtonCenter = 2;

constexpr std::uint32_t kFieldMouseClickState = 1;
constexpr std::uint32_t kFieldSourceUserData = 42;

constexpr std::uint32_t kHIDEventTap = 0;
constexpr std::uint32_t kScrollUnitLine = 1;

constexpr std::int32_t kSourceStatePrivate = -1;
constexpr std::int32_t kSourceStateHIDSystem = 1;
constexpr std::uint32_t kAnyInputEventType = 0xFFFFFFFF;

constexpr std::uint64_t kFlagShift = 0x20000;
constexpr std::uint64_t kFlagControl = 0x40000;
constexpr std::uint64_t kFlagAlternate = 0x80000;
constexpr std::uint64_t kFlagCommand = 0x100000;
}  // namespace cg

class EventSourceObject {
 public:
  virtual ~EventSourceObject() = default;
};
using EventSource = std::shared_ptr<const EventSourceObject>;

// One event with every field the core may set. The platform creates it (and may
// refuse); the core fills in fields and hands it back to be posted.
struct Event {
  enum class Kind : std::uint8_t { Mouse, Keyboard, ScrollWheel };
  Kind kind = Kind::Mouse;
  std::uint32_t type = 0;  // kLeftMouseDown…, kKeyDown/kKeyUp, kScrollWheel
  bool fromSource = false;  // created from an event source
  Point location;
  std::uint32_t button = 0;
  std::uint16_t keyCode = 0;
  bool keyDown = false;
  std::optional<std::uint64_t> flags;  // absent: never set on this event
  std::map<std::uint32_t, std::int64_t> integerFields;
  std::u16string unicodeText;  // the text a keyboard event carries instead of its key's character
  std::uint32_t scrollUnit = 0;
  std::uint32_t wheelCount = 0;
  std::int32_t wheel1 = 0, wheel2 = 0, wheel3 = 0;

  // What a backend's create… functions give, fields not set left as they are.
  static Event mouse(bool fromSource, std::uint32_t type, Point at, std::uint32_t button) {
    Event e;
    e.kind = Kind::Mouse;
    e.type = type;
    e.fromSource = fromSource;
    e.location = at;
    e.button = button;
    return e;
  }
  static Event keyboard(bool fromSource, std::uint16_t keyCode, bool keyDown) {
    Event e;
    e.kind = Kind::Keyboard;
    e.type = keyDown ? cg::kKeyDown : cg::kKeyUp;
    e.fromSource = fromSource;
    e.keyCode = keyCode;
    e.keyDown = keyDown;
    return e;
  }
  static Event scrollWheel(bool fromSource, std::uint32_t unit, std::uint32_t wheelCount, std::int32_t wheel1,
                           std::int32_t wheel2, std::int32_t wheel3) {
    Event e;
    e.kind = Kind::ScrollWheel;
    e.type = cg::kScrollWheel;
    e.fromSource = fromSource;
    e.scrollUnit = unit;
    e.wheelCount = wheelCount;
    e.wheel1 = wheel1;
    e.wheel2 = wheel2;
    e.wheel3 = wheel3;
    return e;
  }
};

// What became of an event posted to one process.
enum class Posted : std::uint8_t {
  Taken,         // delivered (and, where the platform can tell, seen to do what it should)
  Ignored,       // the process did not take it: nothing was done
  NoEffectSeen,  // taken, but what it should have done was not seen to happen
};

class Events {
 public:
  virtual ~Events() = default;
  // May give none.
  virtual EventSource createSource(std::int32_t stateId) = 0;
  virtual std::optional<Event> createMouseEvent(const EventSource& source, std::uint32_t type, Point at,
                                                std::uint32_t button) = 0;
  virtual std::optional<Event> createKeyboardEvent(const EventSource& source, std::uint16_t keyCode,
                                                   bool keyDown) = 0;
  virtual std::optional<Event> createScrollWheelEvent(const EventSource& source, std::uint32_t unit,
                                                      std::uint32_t wheelCount, std::int32_t wheel1,
                                                      std::int32_t wheel2, std::int32_t wheel3) = 0;
  // Into the system's input stream, like hardware input.
  virtual void post(std::uint32_t tap, const Event& event) = 0;
  // Why this text cannot be typed into the system's input stream (a
  // character no key can give there), or absent when it can. Asked before
  // anything of the text is posted.
  virtual std::optional<std::string> cannotType(const std::u16string& text) = 0;
  // To one process only: the pointer does not move and the process stays where it is.
  virtual Posted postToPid(Pid pid, const Event& event) = 0;
  // Whether the gesture that starts with `first` can reach that process in the
  // background. Asked before anything is posted, so that a gesture is
  // delivered whole or refused whole.
  virtual bool canPostToPid(Pid pid, const Event& first) = 0;
  // Seconds since the last input event of that type in that state.
  virtual double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) = 0;
  // Where the pointer is now, in global points; absent where the platform
  // does not tell.
  virtual std::optional<Point> pointerLocation() = 0;
};

}  // namespace deskhand::platform
