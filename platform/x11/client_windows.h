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

#include "platform/freedesktop/top_levels.h"
#include "platform/types.h"
#include "platform/x11/window_watch.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

using ClientWindow = freedesktop::TopLevel;
using DesktopState = freedesktop::DesktopState;

// Every top-level window, front to back. With a window manager: its stacking
// list, plus unmanaged pop-ups (menus, tooltips) in front. Without one: the
// root's mapped children.
std::vector<ClientWindow> clientWindows(Connection& x);

// The window that has the input focus according to the window manager, or 0.
xcb_window_t activeWindow(Connection& x);

// The desktop's windows, read at most once in a short while. One request
// asks about the same windows many times over (each application's windows,
// the focused one, which are minimized); reading them once for all of it
// keeps `windows` fast however many applications there are. Whatever this
// process changes itself (activating, minimizing) invalidates it.
class WindowCache final : public freedesktop::TopLevels {
 public:
  explicit WindowCache(Connection& x) : x_(x) {}
  bool alive() override { return x_.alive(); }
  std::shared_ptr<const DesktopState> current() override;
  void invalidate() override;
  void activate(std::uint32_t id) override;
  bool minimize(std::uint32_t id) override;
  bool moveResize(std::uint32_t id, std::optional<platform::Point> origin, std::optional<platform::Size> size) override;
  bool close(std::uint32_t id) override;
  // Every watch shares one WindowWatch: one connection, however many
  // waits there are.
  std::unique_ptr<platform::ChangeWatch> watch() override;

 private:
  Connection& x_;
  std::mutex mutex_;
  std::shared_ptr<const DesktopState> state_;
  std::chrono::steady_clock::time_point readAt_{};
  std::mutex watchMutex_;
  std::shared_ptr<WindowWatch> watch_;
};

// Asks the window manager to activate the window (restoring it when
// minimized); without one, maps, raises and focuses it directly.
void activateWindow(Connection& x, xcb_window_t window);
// Asks the window manager to minimize the window.
void iconifyWindow(Connection& x, xcb_window_t window);
// Asks the window manager to place the window's frame at x0, y0 (when
// `move`) and size its client (when `resize`).
void moveResizeWindow(Connection& x, xcb_window_t window, std::int32_t x0, std::int32_t y0, std::int32_t width,
                      std::int32_t height, bool move, bool resize);
// Asks the window to close, through the window manager as a taskbar does.
void closeWindow(Connection& x, xcb_window_t window);

// Text of a title property: UTF-8 as it is, Latin-1 converted.
std::string propertyText(const Property& p, xcb_atom_t utf8Type);

}  // namespace deskhand::x11
