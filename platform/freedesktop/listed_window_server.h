#pragma once
// The window list, from the desktop's top-level windows, each owned by the
// program its desktop entry names.
#include "platform/window_server.h"
#include "platform/freedesktop/desktop_entries.h"
#include "platform/freedesktop/top_levels.h"

namespace deskhand::freedesktop {

// Names the program behind a window: its desktop entry's name, else its
// WM_CLASS class, else its process name.
class ProgramNames {
 public:
  explicit ProgramNames(DesktopEntries& entries) : entries_(entries) {}
  std::string nameOf(const TopLevel& window);
  std::optional<DesktopEntries::Match> entryOf(const TopLevel& window);

 private:
  DesktopEntries& entries_;
};

// The executable of a process, from /proc; empty when unreadable.
std::string executableOf(platform::Pid pid);
// The kernel's short name of a process; empty when unreadable.
std::string processNameOf(platform::Pid pid);

class ListedWindowServer final : public platform::WindowServer {
 public:
  // `windows` is null without a window server to reach.
  ListedWindowServer(TopLevels* windows, ProgramNames& names) : windows_(windows), names_(names) {}
  std::optional<platform::Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override;
  // The window server does not know whether the session is locked: absent.
  std::optional<platform::Value> copySessionDictionary() override;
  std::unique_ptr<platform::ChangeWatch> watchWindows() override { return windows_ ? windows_->watch() : nullptr; }

 private:
  TopLevels* windows_;
  ProgramNames& names_;
};

}  // namespace deskhand::freedesktop
