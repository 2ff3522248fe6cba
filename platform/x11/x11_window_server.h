#pragma once
// The window list and the session description, read from the X server and the
// window manager's EWMH properties.
#include "platform/window_server.h"
#include "platform/x11/desktop_entries.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

// Names the program behind a window: its desktop entry's name, else its
// WM_CLASS class, else its process name.
class ProgramNames {
 public:
  explicit ProgramNames(DesktopEntries& entries) : entries_(entries) {}
  std::string nameOf(const ClientWindow& window);
  std::optional<DesktopEntries::Match> entryOf(const ClientWindow& window);

 private:
  DesktopEntries& entries_;
};

// The executable of a process, from /proc; empty when unreadable.
std::string executableOf(platform::Pid pid);
// The kernel's short name of a process; empty when unreadable.
std::string processNameOf(platform::Pid pid);

class X11WindowServer final : public platform::WindowServer {
 public:
  X11WindowServer(Connection* x, WindowCache* cache, ProgramNames& names) : x_(x), cache_(cache), names_(names) {}
  std::optional<platform::Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override;
  // The X server does not know whether the session is locked: absent.
  std::optional<platform::Value> copySessionDictionary() override;

 private:
  Connection* x_;       // null without a display
  WindowCache* cache_;  // likewise
  ProgramNames& names_;
};

}  // namespace deskhand::x11
