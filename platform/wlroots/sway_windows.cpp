#include "platform/wlroots/sway_windows.h"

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

}  // namespace deskhand::wlroots
