#pragma once
// The layout a compositor gives its seat's keyboard, as a client of it hears
// it: a wl_keyboard that no surface of ours ever focuses, whose keymap
// events are kept. For typing on the compositor's own keys (fake or virtual
// input that goes through its layout).
#include <cstdint>
#include <memory>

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

}  // namespace deskhand::wayland
