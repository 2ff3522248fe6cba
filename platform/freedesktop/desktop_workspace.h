#pragma once
// Running applications (processes that own top-level windows), activation
// through the window manager or compositor, and launching through the
// desktop's entries.
#include "platform/workspace.h"
#include "platform/freedesktop/desktop_entries.h"
#include "platform/freedesktop/listed_window_server.h"

namespace deskhand::freedesktop {

class DesktopWorkspace final : public platform::Workspace {
 public:
  // `windows` is null without a window server to reach.
  DesktopWorkspace(TopLevels* windows, DesktopEntries& entries, ProgramNames& names)
      : windows_(windows), entries_(entries), names_(names) {}
  std::vector<platform::RunningApplication> runningApplications() override;
  std::optional<platform::RunningApplication> frontmostApplication() override;
  std::optional<platform::RunningApplication> runningApplication(platform::Pid pid) override;
  void activate(const platform::RunningApplication& app, std::uint32_t options) override;
  platform::LaunchOutcome openApplication(std::string_view option, std::string_view target) override;
  std::string privacySettingsAddress() override;
  void openURL(const std::string& address) override;

 private:
  platform::RunningApplication describe(const TopLevel& window, bool regular);
  std::vector<platform::RunningApplication> applicationsOf(const std::vector<TopLevel>& windows);

  bool usable() const { return windows_ != nullptr && windows_->alive(); }

  TopLevels* windows_;
  DesktopEntries& entries_;
  ProgramNames& names_;
};

}  // namespace deskhand::freedesktop
