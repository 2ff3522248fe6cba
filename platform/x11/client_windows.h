#pragma once
// The desktop's top-level windows as the window manager sees them, front to
// back, with everything the window list, the workspace and capture read.
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

struct ClientWindow {
  enum class Kind : std::uint8_t { Normal, Dialog, Utility, Dock, Desktop, Menu, Tooltip, Notification, Other };

  xcb_window_t id = 0;
  platform::Pid pid = 0;  // 0 when neither the window nor the server tells
  platform::Rect client;  // the window itself, in root coordinates
  platform::Rect frame;   // grown by the window manager's decorations
  std::string title;
  std::string instance, windowClass;  // WM_CLASS
  std::string toolkitAppId;           // _GTK_APPLICATION_ID
  Kind kind = Kind::Normal;
  bool managed = false;  // listed by the window manager (or a plain top-level without one)
  bool viewable = false;
  bool hidden = false;  // minimized or otherwise withdrawn from view by the window manager
  bool above = false;

  bool onScreen() const { return viewable && !hidden; }
  // What the window list calls a window's layer: 0 for ordinary windows,
  // higher for what floats above them.
  int layer() const;
};

// Every top-level window, front to back. With a window manager: its stacking
// list, plus unmanaged pop-ups (menus, tooltips) in front. Without one: the
// root's mapped children.
std::vector<ClientWindow> clientWindows(Connection& x);

// The window that has the input focus according to the window manager, or 0.
xcb_window_t activeWindow(Connection& x);

// The windows and the active one, as read at one moment.
struct DesktopState {
  std::vector<ClientWindow> windows;  // front to back
  xcb_window_t active = 0;
  const ClientWindow* find(xcb_window_t id) const;
};

// The desktop's windows, read at most once in a short while. One request
// asks about the same windows many times over (each application's windows,
// the focused one, which are minimized); reading them once for all of it
// keeps `windows` fast however many applications there are. Whatever this
// process changes itself (activating, minimizing) invalidates it.
class WindowCache {
 public:
  explicit WindowCache(Connection& x) : x_(x) {}
  std::shared_ptr<const DesktopState> current();
  void invalidate();

 private:
  Connection& x_;
  std::mutex mutex_;
  std::shared_ptr<const DesktopState> state_;
  std::chrono::steady_clock::time_point readAt_{};
};

// Asks the window manager to activate the window (restoring it when
// minimized); without one, maps, raises and focuses it directly.
void activateWindow(Connection& x, xcb_window_t window);
// Asks the window manager to minimize the window.
void iconifyWindow(Connection& x, xcb_window_t window);

// Text of a title property: UTF-8 as it is, Latin-1 converted.
std::string propertyText(const Property& p, xcb_atom_t utf8Type);

}  // namespace deskhand::x11
