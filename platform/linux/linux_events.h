#pragma once
// Input on the Linux desktop: the display server's synthesized input for
// everything in the foreground, and the accessibility route for input meant
// for one process in the background (the display server has none).
#include <functional>

#include "platform/atspi/atspi_input_route.h"
#include "platform/events.h"

namespace deskhand::linux_desktop {

class LinuxEvents final : public platform::Events {
 public:
  // `idle`, when given, tells the seat's idle time instead of the
  // foreground's input devices.
  LinuxEvents(platform::Events& foreground, atspi::InputRoute& background, std::function<double()> idle = nullptr)
      : foreground_(foreground), background_(background), idle_(std::move(idle)) {}

  platform::EventSource createSource(std::int32_t stateId) override { return foreground_.createSource(stateId); }
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override {
    return foreground_.createMouseEvent(source, type, at, button);
  }
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override {
    return foreground_.createKeyboardEvent(source, keyCode, keyDown);
  }
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override {
    return foreground_.createScrollWheelEvent(source, unit, wheelCount, wheel1, wheel2, wheel3);
  }
  void post(std::uint32_t tap, const platform::Event& event) override { foreground_.post(tap, event); }
  std::optional<std::string> cannotType(const std::u16string& text) override { return foreground_.cannotType(text); }
  // The route says what it can carry out before anything of a gesture goes.
  platform::Posted postToPid(platform::Pid pid, const platform::Event& event) override {
    return background_.deliver(pid, event);
  }
  bool canPostToPid(platform::Pid pid, const platform::Event& first) override {
    return background_.accepts(pid, first);
  }
  std::optional<platform::Point> pointerLocation() override { return foreground_.pointerLocation(); }
  double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) override {
    if (idle_) return idle_();
    return foreground_.secondsSinceLastEventType(stateId, eventType);
  }

 private:
  platform::Events& foreground_;
  atspi::InputRoute& background_;
  std::function<double()> idle_;
};

}  // namespace deskhand::linux_desktop
