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
  json onLaunch;
  {
    std::lock_guard lock(world_.mutex);
    if (world_.launchError) {
      outcome.launchError = world_.launchError;
    } else {
      const InstalledApp* found = nullptr;
      for (const auto& i : world_.installed) {
        const bool match = option == "-a" ? i.name == target || i.path == target : i.bundleId == target;
        if (match && found == nullptr) found = &i;
      }
      outcome.exitStatus = found != nullptr ? 0 : 1;
      if (found != nullptr) {
        outcome.pid = found->pid;
        for (const std::string* n : {&found->name, &found->bundleId})
          if (!n->empty()) outcome.names.push_back(*n);
        onLaunch = found->onLaunch;
      }
    }
  }
  if (!onLaunch.empty()) world_.makeChanges(std::move(onLaunch));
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
