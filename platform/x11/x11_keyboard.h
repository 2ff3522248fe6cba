#pragma once
// The keyboard as the X server maps it: which keycode (and shift level) types
// a keysym, the platform's virtual key codes as keysyms, and spare keycodes
// lent to characters the layout does not have.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/freedesktop/keysyms.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

using freedesktop::Keysym;
using freedesktop::keysymOfCodePoint;
using freedesktop::keysymOfVirtualKey;

struct KeyStroke {
  xcb_keycode_t keycode = 0;
  bool shifted = false;  // the keysym is on the shifted level
};

// Not thread-safe: the events backend serialises its use.
class Keyboard {
 public:
  explicit Keyboard(Connection& x);
  ~Keyboard();  // gives lent keycodes back

  // A keycode of the current layout that types the keysym.
  std::optional<KeyStroke> find(Keysym keysym) const;
  // The keycode of a modifier key (Shift_L…); 0 when the layout has none.
  xcb_keycode_t modifierKey(Keysym keysym) const;
  // A keycode that types the keysym: the layout's own, or a spare keycode
  // mapped to it for the moment. Waits when every spare was used too recently
  // to be mapped again safely; 0 when the layout has no spare keycode at all.
  KeyStroke lend(Keysym keysym);
  // Lends keycodes to all of these keysyms that need one, changing the
  // keyboard mapping in as few requests as the spare keycodes allow: each
  // change makes the server rebuild its keymap and tell every client.
  void lendAll(const std::vector<Keysym>& keysyms);
  // Marks a lent keycode as just pressed: it is not remapped for a while.
  void pressed(xcb_keycode_t keycode);
  // Unmaps the spare keycodes; false when there was nothing to give back.
  bool giveBack();

 private:
  void load();

  Connection& x_;
  xcb_keycode_t minKeycode_ = 8, maxKeycode_ = 255;
  std::unordered_map<Keysym, KeyStroke> layout_;
  struct Spare {
    xcb_keycode_t keycode;
    Keysym keysym = 0;
    std::chrono::steady_clock::time_point lastPressed{};
  };
  std::vector<Spare> spares_;
  std::size_t nextSpare_ = 0;
};

}  // namespace deskhand::x11
