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

std::vector<Output> SwayScreens::outputs() {
  auto tree = tree_.current();
  return tree ? outputsOf(*tree) : std::vector<Output>{};
}

std::optional<platform::Rect> SwayScreens::layout() {
  std::optional<platform::Rect> box;
  for (const Output& o : outputs()) {
    if (!box) {
      box = o.frame;
      continue;
    }
    const double right = std::max(box->x + box->width, o.frame.x + o.frame.width);
    const double bottom = std::max(box->y + box->height, o.frame.y + o.frame.height);
    box->x = std::min(box->x, o.frame.x);
    box->y = std::min(box->y, o.frame.y);
    box->width = right - box->x;
    box->height = bottom - box->y;
  }
  return box;
}

platform::DisplayId SwayScreens::mainDisplayId() {
  auto all = outputs();
  return all.empty() ? 0 : all.front().id;
}

std::vector<platform::Screen> SwayScreens::screens() {
  std::vector<platform::Screen> out;
  for (const Output& o : outputs()) {
    platform::Screen s;
    s.deviceDescription = platform::Value::dict({{"NSScreenNumber", platform::Value::numeric(o.id)}});
    s.localizedName = o.name;
    s.backingScaleFactor = o.scale;
    out.push_back(std::move(s));
  }
  return out;
}

platform::Rect SwayScreens::displayBounds(platform::DisplayId id) {
  for (const Output& o : outputs())
    if (o.id == id) return o.frame;
  return {};
}

}  // namespace deskhand::wlroots
