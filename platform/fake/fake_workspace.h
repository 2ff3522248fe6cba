#pragma once
// Running applications, activation, launching by name or bundle id, addresses opened.
#include "platform/fake/fake_world.h"
#include "platform/workspace.h"

namespace deskhand::fake {

class FakeWorkspace final : public platform::Workspace {
 public:
  explicit FakeWorkspace(FakeWorld& world) : world_(world) {}

  std::vector<platform::RunningApplication> runningApplications() override;
  std::optional<platform::RunningApplication> frontmostApplication() override;
  std::optional<platform::RunningApplication> runningApplication(platform::Pid pid) override;
  void activate(const platform::RunningApplication& app, std::uint32_t options) override;
  platform::LaunchOutcome openApplication(std::string_view option, std::string_view target) override;
  std::string privacySettingsAddress() override;
  void openURL(const std::string& address) override;

 private:
  FakeWorld& world_;
};

}  // namespace deskhand::fake
