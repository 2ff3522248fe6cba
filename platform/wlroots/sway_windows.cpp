#include "platform/wlroots/sway_windows.h"

#include <cmath>

#include <string>

namespace deskhand::wlroots {

namespace {
// Short enough that no person or program sees the difference; long enough to
// serve every question of one request.
constexpr auto kFreshFor = std::chrono::milliseconds(20);
}  // namespace

std::shared_ptr<const nlohmann::json> SwayTree::current() {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (tree_ && now - readAt_ < kFreshFor) return tree_;
  tree_.reset();
  auto reply = ipc_.request(ipc::kGetTree, "");
  if (!reply) return nullptr;
  auto parsed = nlohmann::json::parse(*reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return nullptr;
  tree_ = std::make_shared<const nlohmann::json>(std::move(parsed));
  readAt_ = std::chrono::steady_clock::now();
  return tree_;
}

void SwayTree::invalidate() {
  std::lock_guard lock(mutex_);
  tree_.reset();
}

std::shared_ptr<const freedesktop::DesktopState> SwayWindows::current() {
  auto tree = tree_.current();
  std::lock_guard lock(mutex_);
  if (!tree) {
    // Nothing to show, never a list made up of what was there before.
    state_ = std::make_shared<const freedesktop::DesktopState>();
    readFrom_.reset();
    return state_;
  }
  if (tree != readFrom_ || !state_) {
    state_ = std::make_shared<const freedesktop::DesktopState>(desktopOfTree(*tree));
    readFrom_ = tree;
  }
  return state_;
}

void SwayWindows::activate(std::uint32_t id) {
  // Criteria are the IPC's own syntax: a number alone, nothing a title could
  // inject.
  ipc_.request(ipc::kRunCommand, "[con_id=" + std::to_string(id) + "] focus");
  tree_.invalidate();
}

namespace {

// Whether every command of a run_command reply succeeded.
bool succeeded(const std::optional<std::string>& reply) {
  if (!reply) return false;
  auto answers = nlohmann::json::parse(*reply, nullptr, false);
  if (!answers.is_array() || answers.empty()) return false;
  for (const auto& a : answers)
    if (!a.is_object() || !a.value("success", false)) return false;
  return true;
}

std::string whole(double v) { return std::to_string(static_cast<long long>(std::lround(v))); }

}  // namespace

bool SwayWindows::moveResize(std::uint32_t id, std::optional<platform::Point> origin,
                             std::optional<platform::Size> size) {
  const std::string criteria = "[con_id=" + std::to_string(id) + "] ";
  bool ok = true;
  if (size)
    ok = succeeded(ipc_.request(ipc::kRunCommand, criteria + "resize set width " + whole(size->width) + " px height " +
                                                      whole(size->height) + " px"));
  if (origin && ok)
    ok = succeeded(ipc_.request(ipc::kRunCommand,
                                criteria + "move absolute position " + whole(origin->x) + " " + whole(origin->y)));
  tree_.invalidate();
  return ok;
}

bool SwayWindows::close(std::uint32_t id) {
  const bool ok = succeeded(ipc_.request(ipc::kRunCommand, "[con_id=" + std::to_string(id) + "] kill"));
  tree_.invalidate();
  return ok;
}

}  // namespace deskhand::wlroots
