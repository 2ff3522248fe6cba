#pragma once
// Synthesized input through the XTEST extension, which feeds events to the
// server as if they came from its own virtual input devices; idle time from
// the MIT-SCREEN-SAVER extension.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/events.h"
#include "platform/freedesktop/click_spacing.h"
#include "platform/x11/focus_placement.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

class X11Events final : public platform::Events {
 public:
  explicit X11Events(Connection* x);
  ~X11Events() override;

  platform::EventSource createSource(std::int32_t stateId) override;
  std::optional<platform::Event> createMouseEvent(const platform::EventSource& source, std::uint32_t type,
                                                  platform::Point at, std::uint32_t button) override;
  std::optional<platform::Event> createKeyboardEvent(const platform::EventSource& source, std::uint16_t keyCode,
                                                     bool keyDown) override;
  std::optional<platform::Event> createScrollWheelEvent(const platform::EventSource& source, std::uint32_t unit,
                                                        std::uint32_t wheelCount, std::int32_t wheel1,
                                                        std::int32_t wheel2, std::int32_t wheel3) override;
  void post(std::uint32_t tap, const platform::Event& event) override;
  // Any character: spare keycodes are lent to those the layout lacks.
  std::optional<std::string> cannotType(const std::u16string&) override { return std::nullopt; }
  // X11 has no route to one process without the pointer and focus: events
  // sent to a window are flagged as synthetic and ignored by toolkits. So
  // nothing is delivered here and every gesture is refused; a desktop that
  // has another route pairs these events with it.
  platform::Posted postToPid(platform::Pid pid, const platform::Event& event) override;
  bool canPostToPid(platform::Pid pid, const platform::Event& first) override;
  double secondsSinceLastEventType(std::int32_t stateId, std::uint32_t eventType) override;
  std::optional<platform::Point> pointerLocation() override;

 private:
  bool usable() const;
  void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
  void moveTo(platform::Point p);
  // Presses the modifier keys of the flags that are not down yet; the returned
  // keys are released by release().
  std::vector<xcb_keycode_t> holdModifiers(const platform::Event& event);
  void release(const std::vector<xcb_keycode_t>& keys);
  void typeText(const std::u16string& text);
  void tapKey(KeyStroke stroke);
  void sync();
  void scheduleGiveBack();
  void giveBackLoop();

  Connection* x_;
  freedesktop::ClickSpacing clicks_;
  bool xtest_ = false;
  bool screensaver_ = false;
  std::mutex mutex_;  // one gesture's events at a time, in order
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<FocusPlacement> focus_;

  // Spare keycodes lent to characters are given back once typing has paused.
  std::mutex giveBackMutex_;
  std::condition_variable giveBackWake_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point giveBackAt_{};
  std::thread giveBackThread_;
};

}  // namespace deskhand::x11
