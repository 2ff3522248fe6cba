#include "platform/x11/x11_workspace.h"

#include <algorithm>
#include <unordered_set>

namespace deskhand::x11 {

namespace {

constexpr std::int64_t kRegular = 0;
constexpr std::int64_t kAccessory = 1;

// A window the person works in: what makes its owner a regular application.
bool isAppWindow(const ClientWindow& w) {
  return w.managed && (w.kind == ClientWindow::Kind::Normal || w.kind == ClientWindow::Kind::Dialog);
}

}  // namespace

platform::RunningApplication X11Workspace::describe(const ClientWindow& window, bool regular) {
  platform::RunningApplication app;
  app.pid = window.pid;
  app.activationPolicy = regular ? kRegular : kAccessory;
  auto entry = names_.entryOf(window);
  if (entry) app.bundleIdentifier = entry->id;
  if (std::string exe = executableOf(window.pid); !exe.empty()) app.executablePath = exe;
  app.localizedName = names_.nameOf(window);
  return app;
}

std::vector<platform::RunningApplication> X11Workspace::applicationsOf(const std::vector<ClientWindow>& windows) {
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
    const ClientWindow* representative = &*it;
    if (isRegular && !isAppWindow(*it)) {
      for (const auto& w : windows)
        if (w.pid == it->pid && isAppWindow(w)) representative = &w;
    }
    out.push_back(describe(*representative, isRegular));
  }
  return out;
}

std::vector<platform::RunningApplication> X11Workspace::runningApplications() {
  if (x_ == nullptr || !x_->alive()) return {};
  return applicationsOf(cache_->current()->windows);
}

std::optional<platform::RunningApplication> X11Workspace::frontmostApplication() {
  if (x_ == nullptr || !x_->alive()) return std::nullopt;
  auto state = cache_->current();
  xcb_window_t active = state->active;
  if (active == 0) return std::nullopt;
  const auto& windows = state->windows;
  auto it = std::find_if(windows.begin(), windows.end(), [&](const ClientWindow& w) { return w.id == active; });
  if (it == windows.end() || it->pid <= 0) return std::nullopt;
  for (auto& app : applicationsOf(windows))
    if (app.pid == it->pid) return app;
  return std::nullopt;
}

std::optional<platform::RunningApplication> X11Workspace::runningApplication(platform::Pid pid) {
  for (auto& app : runningApplications())
    if (app.pid == pid) return app;
  return std::nullopt;
}

void X11Workspace::activate(const platform::RunningApplication& app, std::uint32_t) {
  if (x_ == nullptr || !x_->alive()) return;
  auto state = cache_->current();
  const auto& windows = state->windows;
  // Its frontmost window that the person works in; a minimized one is restored
  // by the window manager when activated.
  auto it = std::find_if(windows.begin(), windows.end(),
                         [&](const ClientWindow& w) { return w.pid == app.pid && isAppWindow(w); });
  if (it == windows.end()) return;
  activateWindow(*x_, it->id);
  cache_->invalidate();
}

platform::LaunchOutcome X11Workspace::openApplication(std::string_view option, std::string_view target) {
  return entries_.launch(option, target);
}

// The desktop has no common settings address for these grants: the Linux
// settings have no page that grants screen capture, and the accessibility
// bus is switched on by the request itself.
std::string X11Workspace::privacySettingsAddress() { return {}; }

void X11Workspace::openURL(const std::string&) {}

}  // namespace deskhand::x11
