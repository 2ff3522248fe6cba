#pragma once
// Foreground input on a wlroots compositor: one virtual pointer and one
// virtual keyboard, made once and kept for the process's life (toolkits lose
// events from devices that come and go), the keyboard with a real layout
// from libxkbcommon and, while text needs them, the characters the layout
// lacks on its spare keys.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/events.h"
#include "platform/freedesktop/click_spacing.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/xkb_keymap.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace deskhand::wlroots {

class WlrInput final : public platform::Events {
 public:
  // `layout` gives the box every output spans, in global points: the
  // pointer's absolute motion spans it.
  explicit WlrInput(std::function<std::optional<platform::Rect>()> layout);
  ~WlrInput() override;
  WlrInput(const WlrInput&) = delete;
  WlrInput& operator=(const WlrInput&) = delete;

  // Whether the compositor gives this helper its virtual devices (made
  // now when they are not there yet).
  bool offered();
  // None, when the compositor cannot be reached or offers no virtual
  // devices: then nothing of a gesture is sent.
  platform::EventSource createSource(std::int32_t stateId) override;
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override;
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override;
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override;
  void post(std::uint32_t tap, const platform::Event& event) override;
  // The compositor's devices feed its focused window only.
  platform::Posted postToPid(platform::Pid, const platform::Event&) override { return platform::Posted::Ignored; }
  bool canPostToPid(platform::Pid, const platform::Event&) override { return false; }
  // Idle time is the session's idle watch's, not the devices'.
  double secondsSinceLastEventType(std::int32_t, std::uint32_t) override;

 private:
  struct Devices;
  // Connects and makes the devices when they are not there; false when
  // that cannot be done. Called with the mutex held.
  bool ready();
  void moveTo(platform::Point p);
  void button(std::uint32_t code, bool down);
  void key(std::uint32_t code, bool down);
  void setModifiers(std::uint32_t mask);
  // Presses the modifier keys of the event's flags; gives their mask.
  std::uint32_t holdModifiers(const platform::Event& event);
  void releaseModifiers(const platform::Event& event);
  void typeText(const std::u16string& text);
  bool upload(std::shared_ptr<const wayland::XkbKeymap> keymap);
  std::uint32_t now() const;

  std::function<std::optional<platform::Rect>()> layout_;
  std::mutex mutex_;  // one gesture's events at a time, in order
  std::unique_ptr<Devices> devices_;
  std::shared_ptr<const wayland::XkbKeymap> base_;    // the layout
  std::shared_ptr<const wayland::XkbKeymap> active_;  // what the keyboard has now
  std::chrono::steady_clock::time_point lastKey_{};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  freedesktop::ClickSpacing clicks_;
};

}  // namespace deskhand::wlroots
