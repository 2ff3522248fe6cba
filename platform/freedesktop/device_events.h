#pragma once
// Input synthesized through devices a display server or compositor lends a
// client (XTEST's, a compositor's virtual or fake input): events are made
// only while the devices can be reached, and nothing reaches one process
// alone. The backend says how to reach them and posts.
#include <limits>
#include <mutex>

#include "platform/events.h"

namespace deskhand::freedesktop {

class DeviceEvents : public platform::Events {
 public:
  platform::EventSource createSource(std::int32_t) override {
    std::lock_guard lock(mutex_);
    if (!ready()) return nullptr;
    return std::make_shared<Source>();
  }
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override {
    std::lock_guard lock(mutex_);
    if (!ready()) return std::nullopt;
    return platform::Event::mouse(source != nullptr, type, at, button);
  }
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override {
    std::lock_guard lock(mutex_);
    if (!ready()) return std::nullopt;
    return platform::Event::keyboard(source != nullptr, keyCode, keyDown);
  }
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override {
    std::lock_guard lock(mutex_);
    if (!ready()) return std::nullopt;
    return platform::Event::scrollWheel(source != nullptr, unit, wheelCount, wheel1, wheel2, wheel3);
  }
  // Idle time is the session's idle watch's, not the devices'.
  double secondsSinceLastEventType(std::int32_t, std::uint32_t) override {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // A Wayland compositor tells no client where the pointer is.
  std::optional<platform::Point> pointerLocation() override { return std::nullopt; }
  // The devices feed the focused window only.
  platform::Posted postToPid(platform::Pid, const platform::Event&) override { return platform::Posted::Ignored; }
  bool canPostToPid(platform::Pid, const platform::Event&) override { return false; }

  // Whether the devices can be reached (made now when they are not there
  // yet).
  bool offered() {
    std::lock_guard lock(mutex_);
    return ready();
  }

 protected:
  // Reaches the devices when they are not there; false when that cannot be
  // done. Called with mutex_ held.
  virtual bool ready() = 0;
  std::mutex mutex_;  // one gesture's events at a time, in order

 private:
  class Source final : public platform::EventSourceObject {};
};

}  // namespace deskhand::freedesktop
