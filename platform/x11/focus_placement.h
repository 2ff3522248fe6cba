#pragma once
// Whether the window manager has placed the keyboard focus yet. When the
// client that has the focus is withdrawn (a dialog closing), the X server
// moves the focus by the revert mode it was given: to its parent, which
// under a reparenting window manager is the client's frame (viewable until
// the window manager has handled the unmap), or to the pointer's window.
// Keys sent until the window manager focuses another client go there and
// are lost. A person's keys come after the focus has moved; a host's may
// come at once, and on a loaded machine the first characters of its text
// would go. So keys wait a little for the focus to be placed.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

// Where the keyboard focus is, for keys.
enum class FocusPlace : std::uint8_t {
  // In a client (a window with WM_STATE, or one inside it), or on a frame
  // that shows its client (a window manager may focus frames on purpose).
  Client,
  // Not placed by the window manager yet: where the X server moves the
  // focus of a withdrawn client, by the revert mode it was focused with (its
  // frame: a top-level window that is no client, not a pop-up, and holds no
  // viewable client; the pointer's window; nothing), where it goes when that
  // frame is unmapped in turn (nothing, the root), or the window manager's
  // own window (EWMH's check window, where a window manager puts it between
  // clients).
  Unplaced,
  // A pop-up (override-redirect), a window gone meanwhile; and anywhere
  // when no window manager owns the screen's WM_Sn selection (then no window
  // is a client and nothing would place the focus).
  Elsewhere,
};
struct Focus {
  FocusPlace place = FocusPlace::Elsewhere;
  xcb_window_t window = XCB_NONE;
};
Focus focusPlace(Connection& x);

// Waits before keys while the window manager has yet to place the focus, for
// at most a bound. Not thread-safe: the events backend serialises its use.
class FocusPlacement {
 public:
  explicit FocusPlacement(Connection& x) : x_(x) {}
  // Returns at once unless the focus is unplaced; then once it is in a
  // client (it may pass through the other places on its way there), or when
  // the bound is up. The keys then go where the focus is, as they did
  // before: a window manager may keep the focus so on purpose, and its own
  // key bindings still work there. Where the bound ran out, the focus is not
  // waited on again while it stays there.
  void await(std::chrono::milliseconds bound);

 private:
  Connection& x_;
  std::optional<xcb_window_t> gaveUpOn_;
};

// How long keys wait for the window manager to place the focus: it takes a
// few milliseconds on a quiet machine, and hundreds on a loaded one.
inline constexpr std::chrono::milliseconds kFocusPlacedWithin{500};

}  // namespace deskhand::x11
