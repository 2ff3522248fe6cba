#include "platform/gnome/shell_windows.h"

#include <algorithm>
#include <cmath>

namespace deskhand::gnome {

namespace {

// Short enough that no person or program sees the difference; long enough to
// serve every question of one request.
constexpr auto kFreshFor = std::chrono::milliseconds(20);
constexpr std::size_t kMaxText = 4096;
constexpr std::size_t kMaxWindows = 10000;

// Mutter's window types (MetaWindowType).
freedesktop::TopLevel::Kind kindOf(std::uint32_t type) {
  using Kind = freedesktop::TopLevel::Kind;
  switch (type) {
    case 0: return Kind::Normal;
    case 1: return Kind::Desktop;
    case 2: return Kind::Dock;
    case 3: return Kind::Dialog;
    case 4: return Kind::Dialog;  // modal
    case 5: return Kind::Utility;  // toolbar
    case 6: return Kind::Menu;
    case 7: return Kind::Utility;
    case 8: return Kind::Other;  // splash screen
    case 9: case 10: case 13: return Kind::Menu;  // drop-down, pop-up, combo
    case 11: return Kind::Tooltip;
    case 12: return Kind::Notification;
    default: return Kind::Other;  // drag and drop, override-redirect
  }
}

std::string bounded(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

bool readRect(sd_bus_message* m, platform::Rect* out) {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  if (sd_bus_message_read(m, "(iiii)", &x, &y, &w, &h) < 0) return false;
  *out = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h)};
  return true;
}

}  // namespace

std::shared_ptr<const freedesktop::DesktopState> desktopOfReply(sd_bus_message* reply) {
  auto state = std::make_shared<freedesktop::DesktopState>();
  if (sd_bus_message_read(reply, "u", &state->active) < 0) return nullptr;
  if (sd_bus_message_enter_container(reply, 'a', "(uissssu(iiii)(iiii)bbbb)") < 0) return nullptr;
  for (;;) {
    const int entered = sd_bus_message_enter_container(reply, 'r', "uissssu(iiii)(iiii)bbbb");
    if (entered < 0) return nullptr;
    if (entered == 0) break;
    freedesktop::TopLevel t;
    std::int32_t pid = 0;
    const char *title = nullptr, *wmClass = nullptr, *instance = nullptr, *appId = nullptr;
    std::uint32_t type = 0;
    int minimized = 0, above = 0, onWorkspace = 0, x11 = 0;
    if (sd_bus_message_read(reply, "uissssu", &t.id, &pid, &title, &wmClass, &instance, &appId, &type) < 0 ||
        !readRect(reply, &t.frame) || !readRect(reply, &t.client) ||
        sd_bus_message_read(reply, "bbbb", &minimized, &above, &onWorkspace, &x11) < 0 ||
        sd_bus_message_exit_container(reply) < 0)
      return nullptr;
    t.pid = pid > 0 ? pid : 0;
    t.title = bounded(title);
    t.windowClass = bounded(wmClass);
    t.instance = instance != nullptr && *instance != '\0' ? bounded(instance) : t.windowClass;
    t.toolkitAppId = bounded(appId);
    t.kind = kindOf(type);
    t.managed = true;
    t.viewable = onWorkspace != 0;
    t.hidden = minimized != 0;
    t.above = above != 0;
    // A Wayland client's toolkit places its objects within its buffer
    // (its shadow included), which `client` is; an XWayland client's knows
    // where it is on the screen.
    t.placesWithinWindow = x11 == 0;
    if (state->windows.size() < kMaxWindows) state->windows.push_back(std::move(t));
  }
  if (sd_bus_message_exit_container(reply) < 0) return nullptr;
  return state;
}

// A Shell that let a call time out is not taken as there (a list of no
// windows would be made up) until it answers again.
bool ShellWindows::alive() { return !extension_.unavailable() && extension_.answering(); }

std::shared_ptr<const freedesktop::DesktopState> ShellWindows::current() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (state_ && now - readAt_ < kFreshFor) return state_;
  auto reply = extension_.call("Windows");
  auto state = reply ? desktopOfReply(reply.get()) : nullptr;
  // Nothing to show, never a list made up of what was there before.
  state_ = state ? std::move(state) : std::make_shared<const freedesktop::DesktopState>();
  readAt_ = now;
  return state_;
}

void ShellWindows::invalidate() {
  std::lock_guard lock(mutex_);
  state_.reset();
}

bool ShellWindows::act(const char* member, std::uint32_t id) {
  auto reply = extension_.call(member, [id](sd_bus_message* m) { return sd_bus_message_append(m, "u", id); });
  invalidate();
  int done = 0;
  return reply && sd_bus_message_read(reply.get(), "b", &done) >= 0 && done != 0;
}

void ShellWindows::activate(std::uint32_t id) { act("Activate", id); }

bool ShellWindows::minimize(std::uint32_t id) { return act("Minimize", id); }

bool ShellWindows::close(std::uint32_t id) { return act("Close", id); }

bool ShellWindows::moveResize(std::uint32_t id, std::optional<platform::Point> origin,
                              std::optional<platform::Size> size) {
  auto whole = [](double v) { return static_cast<std::int32_t>(std::lround(std::clamp(v, -1e6, 1e6))); };
  auto reply = extension_.call("MoveResize", [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "ubiibii", id, origin.has_value(), origin ? whole(origin->x) : 0,
                                 origin ? whole(origin->y) : 0, size.has_value(), size ? whole(size->width) : 0,
                                 size ? whole(size->height) : 0);
  });
  invalidate();
  int done = 0;
  return reply && sd_bus_message_read(reply.get(), "b", &done) >= 0 && done != 0;
}

}  // namespace deskhand::gnome
