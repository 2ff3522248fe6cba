#include "platform/kwin/plasma_windows.h"

#include <plasma-window-management-client-protocol.h>
#include <wayland-client.h>

#include <algorithm>
#include <sstream>

#include "platform/wayland/connection_loop.h"
#include "platform/wayland/wayland_display.h"

namespace deskhand::kwin {

namespace {

constexpr auto kStartWait = std::chrono::seconds(2);
constexpr auto kAnswerWait = std::chrono::seconds(1);
// Texts a client sets are its own; this much of them is plenty.
constexpr std::size_t kMaxText = 4096;

std::string bounded(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

}  // namespace

struct PlasmaWindows::Window {
  PlasmaWindows* owner = nullptr;
  org_kde_plasma_window* proxy = nullptr;
  std::string uuid;
  std::uint32_t id = 0;
  std::string title, appId, resourceName;
  platform::Pid pid = 0;
  platform::Rect frame;
  std::uint32_t state = 0;
  bool child = false;  // has a parent window: a dialog
};

namespace {

using Window = PlasmaWindows::Window;

// Every event of a window changes what it is, under its owner's lock.
template <class F>
void update(void* data, F f) {
  auto* w = static_cast<Window*>(data);
  w->owner->change([&] { f(*w); });
}

const org_kde_plasma_window_listener kWindowListener = {
    [](void* d, org_kde_plasma_window*, const char* t) { update(d, [&](Window& w) { w.title = bounded(t); }); },
    [](void* d, org_kde_plasma_window*, const char* a) { update(d, [&](Window& w) { w.appId = bounded(a); }); },
    [](void* d, org_kde_plasma_window*, std::uint32_t s) { update(d, [&](Window& w) { w.state = s; }); },
    [](void*, org_kde_plasma_window*, std::int32_t) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void* d, org_kde_plasma_window*) {
      auto* w = static_cast<Window*>(d);
      w->owner->onUnmapped(w);
    },
    [](void*, org_kde_plasma_window*) {},
    [](void* d, org_kde_plasma_window*, org_kde_plasma_window* parent) {
      update(d, [&](Window& w) { w.child = parent != nullptr; });
    },
    [](void* d, org_kde_plasma_window*, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
      update(d, [&](Window& w) {
        w.frame = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                   static_cast<double>(height)};
      });
    },
    [](void*, org_kde_plasma_window*) {},
    [](void* d, org_kde_plasma_window*, std::uint32_t pid) {
      update(d, [&](Window& w) { w.pid = static_cast<platform::Pid>(pid); });
    },
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void*, org_kde_plasma_window*, const char*) {},
    [](void* d, org_kde_plasma_window*, const char* r) { update(d, [&](Window& w) { w.resourceName = bounded(r); }); },
};

const org_kde_plasma_window_management_listener kManagerListener = {
    [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    [](void*, org_kde_plasma_window_management*, std::uint32_t) {},  // by number: the UUID event follows
    [](void*, org_kde_plasma_window_management*, wl_array*) {},
    [](void* d, org_kde_plasma_window_management*, const char* uuids) {
      static_cast<PlasmaWindows*>(d)->onStacking(uuids);
    },
    [](void* d, org_kde_plasma_window_management*, std::uint32_t, const char* uuid) {
      static_cast<PlasmaWindows*>(d)->onWindow(uuid);
    },
};

const wl_callback_listener kSyncListener = {[](void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  static_cast<PlasmaWindows*>(data)->onSynced();
}};

}  // namespace

PlasmaWindows::PlasmaWindows(std::function<bool(platform::Pid)> x11Client) : x11Client_(std::move(x11Client)) {
  thread_.start([this](wayland::WaylandDisplay& d) { return serve(d); }, [this] { attempted(); });
}

PlasmaWindows::~PlasmaWindows() = default;

void PlasmaWindows::attempted() {
  {
    std::lock_guard lock(mutex_);
    tried_ = true;
  }
  wake_.notify_all();
}

bool PlasmaWindows::serve(wayland::WaylandDisplay& display) {
  // Version 13 announces windows by UUID; 16 tells their resource names.
  auto* manager =
      display.global<org_kde_plasma_window_management>(org_kde_plasma_window_management_interface, 16);
  if (manager == nullptr || org_kde_plasma_window_management_get_version(manager) < 13) return false;
  org_kde_plasma_window_management_add_listener(manager, &kManagerListener, this);
  {
    std::lock_guard lock(mutex_);
    display_ = display.display();
    manager_ = manager;
  }
  // The windows, then what each says of itself.
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  display.roundTrip(deadline) && display.roundTrip(deadline);
  attempted();
  display.dispatchUntil([] { return false; }, std::chrono::steady_clock::time_point::max(), thread_.stop());
  std::lock_guard lock(mutex_);
  syncsDone_ = syncsSent_;
  for (auto& [uuid, w] : windows_) org_kde_plasma_window_destroy(w->proxy);
  windows_.clear();
  stacking_.clear();
  state_.reset();
  display_ = nullptr;
  manager_ = nullptr;
  wake_.notify_all();
  return true;
}

void PlasmaWindows::onWindow(const char* uuid) {
  std::lock_guard lock(mutex_);
  const std::string key = bounded(uuid);
  if (manager_ == nullptr || windows_.count(key) != 0) return;
  auto w = std::make_unique<Window>();
  w->owner = this;
  w->uuid = key;
  auto [it, fresh] = ids_.try_emplace(key, nextId_);
  if (fresh) ++nextId_;
  w->id = it->second;
  w->proxy = org_kde_plasma_window_management_get_window_by_uuid(manager_, key.c_str());
  org_kde_plasma_window_add_listener(w->proxy, &kWindowListener, w.get());
  windows_.emplace(key, std::move(w));
  state_.reset();
}

void PlasmaWindows::onStacking(const char* uuids) {
  std::lock_guard lock(mutex_);
  stacking_.clear();
  std::istringstream list(uuids != nullptr ? uuids : "");
  for (std::string uuid; std::getline(list, uuid, ';') && stacking_.size() < 100000;)
    if (!uuid.empty()) stacking_.push_back(uuid);
  state_.reset();
}

void PlasmaWindows::onUnmapped(Window* window) {
  std::lock_guard lock(mutex_);
  org_kde_plasma_window_destroy(window->proxy);
  windows_.erase(window->uuid);  // `window` is gone after this
  state_.reset();
}

void PlasmaWindows::change(const std::function<void()>& edit) {
  std::lock_guard lock(mutex_);
  edit();
  state_.reset();
}

void PlasmaWindows::onSynced() {
  std::lock_guard lock(mutex_);
  ++syncsDone_;
  wake_.notify_all();
}

bool PlasmaWindows::synced(std::unique_lock<std::mutex>& lock) {
  if (display_ == nullptr) return false;
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kSyncListener, this);
  const std::uint32_t mine = ++syncsSent_;
  wl_display_flush(display_);
  return wake_.wait_for(lock, kAnswerWait, [&] { return syncsDone_ >= mine; });
}

bool PlasmaWindows::offered() {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, kStartWait, [&] { return tried_; });
  return manager_ != nullptr;
}

bool PlasmaWindows::alive() { return offered(); }

std::shared_ptr<const freedesktop::DesktopState> PlasmaWindows::current() {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, kStartWait, [&] { return tried_; });
  if (state_) return state_;
  // Front to back: the stacking's top first, then whatever it does not name.
  std::vector<const Window*> order;
  for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it)
    if (auto w = windows_.find(*it); w != windows_.end()) order.push_back(w->second.get());
  for (const auto& [uuid, w] : windows_)
    if (std::find(order.begin(), order.end(), w.get()) == order.end()) order.push_back(w.get());
  auto state = std::make_shared<freedesktop::DesktopState>();
  for (const Window* w : order) {
    freedesktop::TopLevel t;
    t.id = w->id;
    t.pid = w->pid;
    t.client = t.frame = w->frame;
    t.title = w->title;
    t.windowClass = w->appId;
    t.instance = w->resourceName.empty() ? w->appId : w->resourceName;
    t.kind = w->child ? freedesktop::TopLevel::Kind::Dialog : freedesktop::TopLevel::Kind::Normal;
    t.managed = true;
    t.viewable = true;
    t.hidden = (w->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED) != 0;
    t.above = (w->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_ABOVE) != 0;
    t.placesWithinWindow = !(x11Client_ && w->pid > 0 && x11Client_(w->pid));
    if ((w->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0) state->active = w->id;
    state->windows.push_back(std::move(t));
  }
  state_ = std::move(state);
  return state_;
}

void PlasmaWindows::invalidate() {
  std::unique_lock lock(mutex_);
  synced(lock);
}

void PlasmaWindows::activate(std::uint32_t id) {
  std::unique_lock lock(mutex_);
  for (auto& [uuid, w] : windows_)
    if (w->id == id) {
      // Restored too when minimized.
      org_kde_plasma_window_set_state(
          w->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE | ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
          ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
      synced(lock);
      return;
    }
}

bool PlasmaWindows::minimize(std::uint32_t id) {
  std::unique_lock lock(mutex_);
  for (auto& [uuid, w] : windows_)
    if (w->id == id) {
      org_kde_plasma_window_set_state(w->proxy, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED,
                                      ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED);
      synced(lock);
      return true;
    }
  return false;
}

bool PlasmaWindows::close(std::uint32_t id) {
  std::unique_lock lock(mutex_);
  for (auto& [uuid, w] : windows_)
    if (w->id == id) {
      org_kde_plasma_window_close(w->proxy);
      synced(lock);
      return true;
    }
  return false;
}

}  // namespace deskhand::kwin
