/*
 * Derives applications from the cached window list by grouping windows by process id, so a process
 * without a managed window does not appear.
 */
#pragma once
// Running applications (processes that own top-level windows), activation
// through the window manager, and launching through the desktop's entries.
#include "platform/workspace.h"
#include "platform/x11/desktop_entries.h"
#include "platform/x11/x11_window_server.h"

namespace deskhand::x11 {

class X11Workspace final : public platform::Workspace {
 public:
  X11Workspace(Connection* x, WindowCache* cache, DesktopEntries& entries, ProgramNames& names)
      : x_(x), cache_(cache), entries_(entries), names_(names) {}
  std::vector<platform::RunningApplication> runningApplications() override;
  std::optional<platform::RunningApplication> frontmostApplication() override;
  std::optional<platform::RunningApplication> runningApplication(platform::Pid pid) override;
  void activate(const platform::RunningApplication& app, std::uint32_t options) override;
  platform::LaunchOutcome openApplication(std::string_view option, std::string_view target) override;
  std::string privacySettingsAddress() override;
  void openURL(const std::string& address) override;

 private:
  platform::RunningApplication describe(const ClientWindow& window, bool regular);
  // Gives one entry per process, walking the windows from back to front. A process with a normal
  // or dialog window counts as regular and is described by such a window.
  std::vector<platform::RunningApplication> applicationsOf(const std::vector<ClientWindow>& windows);

  // May be null, and is tested before cache_ is used.
  Connection* x_;
  WindowCache* cache_;
  // References, so both objects must outlive this one.
  DesktopEntries& entries_;
  ProgramNames& names_;
};

}  // namespace deskhand::x11
