#pragma once
// The layout a compositor gives its seat's keyboard, as a client of it hears
// it: a wl_keyboard that no surface of ours ever focuses, whose keymap
// events are kept. For typing on the compositor's own keys (fake or virtual
// input that goes through its layout).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wayland/xkb_keymap.h"

struct wl_keyboard;
struct wl_seat;

namespace deskhand::wayland {

class SeatKeyboard {
 public:
  // Listening from now on; the layout comes with the connection's next round trips.
  explicit SeatKeyboard(wl_seat* seat);
  ~SeatKeyboard();
  SeatKeyboard(const SeatKeyboard&) = delete;
  SeatKeyboard& operator=(const SeatKeyboard&) = delete;

  // The layout as last told; null until it is.
  const std::shared_ptr<const XkbKeymap>& keymap() const { return keymap_; }

 // For the listener: the keymap event.
  static void onKeymap(void* data, wl_keyboard* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size);

 private:
  wl_keyboard* keyboard_ = nullptr;
  std::shared_ptr<const XkbKeymap> keymap_;
};

// Typing on the layout's own keys: the compositor keeps the seat's modifiers
// from the keys themselves, so a modifier is held by pressing its key.

// The modifiers an event's flags ask for (shift, control, alt, the system
// key), as the layout's modifier mask.
std::uint32_t maskOfFlags(const XkbKeymap& keymap, std::uint64_t flags);

// The keys that hold the modifiers of `mask` (shift, control, alt, the
// system key, the third level), in the order they go down; reversed, the
// order they come up. Modifiers the layout has no key for are left out.
std::vector<std::uint32_t> modifierKeys(const XkbKeymap& keymap, std::uint32_t mask);

}  // namespace deskhand::wayland
