#pragma once
// Foreground input on KWin: its fake-input protocol, which feeds pointer
// motion, buttons, wheels and the keys of the compositor's own keyboard
// layout into the seat. One connection is kept for the process's life (the
// seat gains a pointer while a fake-input client is connected, and clients
// take a moment to hear of it).
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/events.h"
#include "platform/freedesktop/click_spacing.h"
#include "platform/freedesktop/device_events.h"
#include "platform/wayland/xkb_keymap.h"

namespace deskhand::kwin {

class FakeInputEvents final : public freedesktop::DeviceEvents {
 public:
  FakeInputEvents();
  ~FakeInputEvents() override;
  FakeInputEvents(const FakeInputEvents&) = delete;
  FakeInputEvents& operator=(const FakeInputEvents&) = delete;

  void post(std::uint32_t tap, const platform::Event& event) override;
  std::optional<std::string> cannotType(const std::u16string& text) override;

  struct Connection;

 private:
  bool ready() override;
  void key(std::uint32_t code, bool down);
  // Presses the keys of the modifiers in `mask` (or releases them).
  void modifierKeys(std::uint32_t mask, bool down);
  std::uint32_t flagsMask(const platform::Event& event) const;

  std::unique_ptr<Connection> connection_;
  freedesktop::ClickSpacing clicks_;
};

}  // namespace deskhand::kwin
