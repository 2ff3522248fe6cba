#pragma once
// Foreground input on KWin: its fake-input protocol, which feeds pointer
// motion, buttons, wheels and the keys of the compositor's own keyboard
// layout into the seat. One connection is kept for the process's life (the
// seat gains a pointer while a fake-input client is connected, and clients
// take a moment to hear of it).
//
// Only the layout's characters can be typed, and text with any other is
// refused whole: KWin 5.27 gives a client no other way. Its fake input ends
// at version 4, whose keys are key codes read through KWin's own keymap; it
// has no virtual keyboard (zwp_virtual_keyboard_v1), so no keymap of ours;
// its input-method protocol (zwp_input_method_v1, which could commit any
// text) is offered only to the one input method KWin starts itself, the one
// the person chose in their settings; and its layout service switches only
// among the layouts the person configured. A keymap of ours through KWin
// would mean rewriting the person's keyboard settings for a while: their own
// keys would go through it meanwhile, no XKB layout holds CJK or emoji, and a
// helper killed before restoring them would leave them changed.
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
