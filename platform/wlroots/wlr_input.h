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
#include <vector>

#include "platform/events.h"
#include "platform/freedesktop/click_spacing.h"
#include "platform/freedesktop/device_events.h"
#include "platform/wayland/wayland_display.h"
#include "platform/wayland/xkb_keymap.h"

struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace deskhand::wlroots {

class WlrInput final : public freedesktop::DeviceEvents {
 public:
  // `layout` gives the box every output spans, in global points: the
  // pointer's absolute motion spans it.
  explicit WlrInput(std::function<std::optional<platform::Rect>()> layout);
  ~WlrInput() override;
  WlrInput(const WlrInput&) = delete;
  WlrInput& operator=(const WlrInput&) = delete;

  void post(std::uint32_t tap, const platform::Event& event) override;
  // Any character: the layout gains keys for those it lacks.
  std::optional<std::string> cannotType(const std::u16string&) override { return std::nullopt; }

 private:
  struct Devices;
  bool ready() override;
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
  std::unique_ptr<Devices> devices_;
  std::shared_ptr<const wayland::XkbKeymap> base_;    // the layout
  std::shared_ptr<const wayland::XkbKeymap> active_;  // what the keyboard has now
  std::vector<freedesktop::Keysym> lent_;             // on its spare keys, in order
  std::chrono::steady_clock::time_point lastKey_{};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  freedesktop::ClickSpacing clicks_;
};

}  // namespace deskhand::wlroots
