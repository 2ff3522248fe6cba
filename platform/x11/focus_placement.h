#pragma once
// Whether the window manager has placed the keyboard focus yet. When the
// client that has the focus is withdrawn (a dialog closing), the X server
// gives the focus to its parent, which under a reparenting window manager is
// the client's frame; the frame is viewable until the window manager has
// handled the unmap, and keys sent until it focuses another client reach
// the frame and are lost. A person's keys come after the focus has moved; a
// host's may come at once, and on a loaded machine the first characters of
// its text would go. So keys wait a little for the focus to be placed.
#include <xcb/xcb.h>

#include <chrono>

#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

// The focus window when the window manager has not placed the focus: it is
// on a top-level window that is no client (no WM_STATE on it or on a window
// between it and the root), not a pop-up (override-redirect), and holds no
// client that is viewable: a frame whose client went, by ICCCM's rules. 0
// when the focus is in a client or in a frame that shows one, on a pop-up,
// on the root, on nothing or on the pointer's window, and when no window
// manager owns the screen's WM_Sn selection (without one, no window is a
// client and nothing would place the focus).
xcb_window_t unplacedFocus(Connection& x);

// Waits before keys while the focus is unplaced, for at most a bound. Not
// thread-safe: the events backend serialises its use.
class FocusPlacement {
 public:
  explicit FocusPlacement(Connection& x) : x_(x) {}
  // Returns at once when the focus is placed; otherwise once it is, or when
  // the bound is up, and the keys then go where the focus is, as they did
  // before: the window manager may keep the focus so on purpose, and its own
  // key bindings still work there. A window waited on for the whole bound
  // is not waited on again while the focus stays on it.
  void await(std::chrono::milliseconds bound);

 private:
  Connection& x_;
  xcb_window_t gaveUpOn_ = XCB_NONE;
};

// How long keys wait for the window manager to place the focus: it takes a
// few milliseconds on a quiet machine, and hundreds on a loaded one.
inline constexpr std::chrono::milliseconds kFocusPlacedWithin{500};

}  // namespace deskhand::x11
