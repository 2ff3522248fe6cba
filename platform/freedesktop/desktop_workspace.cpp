#include "platform/freedesktop/desktop_workspace.h"

#include <algorithm>
#include <unordered_set>

namespace deskhand::freedesktop {

namespace {

constexpr std::int64_t kRegular = 0;
constexpr std::int64_t kAccessory = 1;

// A window the person works in: what makes its owner a regular application.
bool isAppWindow(const TopLevel& w) {
  return w.managed && (w.kind == TopLevel::Kind::Normal || w.kind == TopLevel::Kind::Dialog);
}

}  // namespace

platform::RunningApplication DesktopWorkspace::describe(const TopLevel& window, bool regular) {
  platform::RunningApplication app;
  app.pid = window.pid;
  app.activationPolicy = regular ? kRegular : kAccessory;
  auto entry = names_.entryOf(window);
  if (entry) app.bundleIdentifier = entry->id;
  if (std::string exe = executableOf(window.pid); !exe.empty()) app.executablePath = exe;
  app.localizedName = names_.nameOf(window);
  return app;
}

std::vector<platform::RunningApplication> DesktopWorkspace::applicationsOf(const std::vector<TopLevel>& windows) {
  // Oldest window first is the order the window manager learnt of them; the
  // list below is front to back, so walk it from the back.
  std::unordered_set<platform::Pid> regular;
  for (const auto& w : windows)
    if (w.pid > 0 && isAppWindow(w)) regular.insert(w.pid);
  std::vector<platform::RunningApplication> out;
  std::unordered_set<platform::Pid> seen;
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if (it->pid <= 0 || !it->managed || !seen.insert(it->pid).second) continue;
    const bool isRegular = regular.count(it->pid) != 0;
    // Described by one of its app windows when it has one.
    const TopLevel* representative = &*it;
    if (isRegular && !isAppWindow(*it)) {
      for (const auto& w : windows)
        if (w.pid == it->pid && isAppWindow(w)) representative = &w;
    }
    out.push_back(describe(*representative, isRegular));
  }
  return out;
}

std::vector<platform::RunningApplication> DesktopWorkspace::runningApplications() {
  if (!usable()) return {};
  return applicationsOf(windows_->current()->windows);
}

std::optional<platform::RunningApplication> DesktopWorkspace::frontmostApplication() {
  if (!usable()) return std::nullopt;
  auto state = windows_->current();
  std::uint32_t active = state->active;
  if (active == 0) return std::nullopt;
  const auto& windows = state->windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](const TopLevel& w) { return w.id == active; });
  if (it == windows.end() || it->pid <= 0) return std::nullopt;
  for (auto& app : applicationsOf(windows))
    if (app.pid == it->pid) return app;
  return std::nullopt;
}

std::optional<platform::RunningApplication> DesktopWorkspace::runningApplication(platform::Pid pid) {
  for (auto& app : runningApplications())
    if (app.pid == pid) return app;
  return std::nullopt;
}

void DesktopWorkspace::activate(const platform::RunningApplication& app, std::uint32_t) {
  if (!usable()) return;
  auto state = windows_->current();
  const auto& windows = state->windows;
  // Its frontmost window that the person works in; a minimized one is restored
  // by the window manager when activated.
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const TopLevel& w) { return w.pid == app.pid && isAppWindow(w); });
  if (it == windows.end()) return;
  windows_->activate(it->id);
}

platform::LaunchOutcome DesktopWorkspace::openApplication(std::string_view option, std::string_view target) {
  return entries_.launch(option, target);
}

// The desktop has no common settings address for these grants: the Linux
// settings have no page that grants screen capture, and the accessibility
// bus is switched on by the request itself.
std::string DesktopWorkspace::privacySettingsAddress() { return {}; }

void DesktopWorkspace::openURL(const std::string&) {}

}  // namespace deskhand::freedesktop
