#include "platform/fake/fake_workspace.h"

#include <mutex>
#include <shared_mutex>

namespace deskhand::fake {

using json = nlohmann::json;

std::vector<platform::RunningApplication> FakeWorkspace::runningApplications() {
  world_.delay(Latency::Apps);
  std::shared_lock lock(world_.mutex);
  return world_.apps;
}

std::optional<platform::RunningApplication> FakeWorkspace::frontmostApplication() {
  std::shared_lock lock(world_.mutex);
  if (!world_.frontmost) return std::nullopt;
  for (const auto& a : world_.apps)
    if (a.pid == *world_.frontmost) return a;
  return std::nullopt;
}

std::optional<platform::RunningApplication> FakeWorkspace::runningApplication(platform::Pid pid) {
  std::shared_lock lock(world_.mutex);
  for (const auto& a : world_.apps)
    if (a.pid == pid) return a;
  return std::nullopt;
}

void FakeWorkspace::activate(const platform::RunningApplication& app, std::uint32_t options) {
  {
    std::lock_guard lock(world_.mutex);
    world_.frontmost = app.pid;
  }
  world_.record({{"effect", "activate"}, {"pid", app.pid}, {"options", options}});
}

platform::LaunchOutcome FakeWorkspace::openApplication(std::string_view option, std::string_view target) {
  world_.delay(Latency::Launch);
  platform::LaunchOutcome outcome;
  {
    std::lock_guard lock(world_.mutex);
    if (world_.launchError) {
      outcome.launchError = world_.launchError;
    } else {
      bool found = false;
      for (const auto& i : world_.installed) {
        if (option == "-a") found = found || i.name == target || i.path == target;
        if (option == "-b") found = found || i.bundleId == target;
      }
      outcome.exitStatus = found ? 0 : 1;
    }
  }
  json effect{{"effect", "launch"}, {"args", {option, target}}};
  if (outcome.launchError) {
    effect["error"] = *outcome.launchError;
  } else {
    effect["exitStatus"] = outcome.exitStatus;
  }
  world_.record(effect);
  return outcome;
}

std::string FakeWorkspace::privacySettingsAddress() {
  return "x-apple.systempreferences:com.apple.preference.security?";
}

void FakeWorkspace::openURL(const std::string& address) {
  world_.record({{"effect", "openURL"}, {"url", address}});
}

}  // namespace deskhand::fake
