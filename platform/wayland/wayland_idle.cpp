/*
 * Turns the compositor's idle and resumed events into a running idle time. watch() runs on the
 * thread, subscribes through one of two protocols and dispatches until the connection ends; the
 * events set idle_ and idleSince_, from which secondsIdle() reckons on the caller's thread. mutex_
 * guards these and the flags known_ and triedOnce_.
 */
#include "platform/wayland/wayland_idle.h"

#include <wayland-client.h>
#include <ext-idle-notify-v1-client-protocol.h>
#include <kde-idle-client-protocol.h>

#include <limits>

#include "platform/wayland/connection_loop.h"

namespace deskhand::wayland {

namespace {

// How long input must have stopped for the compositor to say so: the
// precision of the idle time, and one timer a burst of input for the
// compositor.
constexpr auto kTimeout = std::chrono::milliseconds(20);
constexpr auto kStartWait = std::chrono::seconds(2);

const ext_idle_notification_v1_listener kExtListener = {
    [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->onIdle(); },
    [](void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->onResumed(); }};

const org_kde_kwin_idle_timeout_listener kKdeListener = {
    [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->onIdle(); },
    [](void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->onResumed(); }};

}  // namespace

WaylandIdle::WaylandIdle() { thread_.start([this](WaylandDisplay& d) { return watch(d); }, [this] { attempted(); }); }

WaylandIdle::~WaylandIdle() = default;

bool WaylandIdle::offered() {
  std::unique_lock lock(mutex_);
  tried_.wait_for(lock, kStartWait, [&] { return triedOnce_; });
  return known_;
}

double WaylandIdle::secondsIdle() {
  std::lock_guard lock(mutex_);
  // NaN fails every ordered comparison, so a caller has to test for it first.
  if (!known_) return std::numeric_limits<double>::quiet_NaN();
  if (!idle_) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - idleSince_).count();
}

void WaylandIdle::onIdle() {
  std::lock_guard lock(mutex_);
  idle_ = true;
  // The event comes kTimeout after the last input: told at 10.000 s, the seat has been idle since
  // 9.980 s, and a call at 12.480 s returns 2.5.
  idleSince_ = std::chrono::steady_clock::now() - kTimeout;
}

void WaylandIdle::onResumed() {
  std::lock_guard lock(mutex_);
  idle_ = false;
}

bool WaylandIdle::watch(WaylandDisplay& display) {
  auto* ext = display.global<ext_idle_notifier_v1>(ext_idle_notifier_v1_interface, 1);
  // KDE's protocol is asked for only without the other, so just one watch feeds the handlers.
  auto* kde = ext == nullptr ? display.global<org_kde_kwin_idle>(org_kde_kwin_idle_interface, 1) : nullptr;
  if (display.seat() == nullptr || (ext == nullptr && kde == nullptr)) return false;
  const auto ms = static_cast<std::uint32_t>(kTimeout.count());
  ext_idle_notification_v1* extWatch = nullptr;
  org_kde_kwin_idle_timeout* kdeWatch = nullptr;
  if (ext != nullptr) {
    extWatch = ext_idle_notifier_v1_get_idle_notification(ext, ms, display.seat());
    ext_idle_notification_v1_add_listener(extWatch, &kExtListener, this);
  } else {
    kdeWatch = org_kde_kwin_idle_get_idle_timeout(kde, display.seat(), ms);
    org_kde_kwin_idle_timeout_add_listener(kdeWatch, &kKdeListener, this);
  }
  {
    std::lock_guard lock(mutex_);
    known_ = true;
    // An earlier connection may have ended while idle; its idleSince_ says nothing about this one.
    idle_ = false;
  }
  // Called here because the dispatch below lasts as long as the connection, and offered() is
  // waiting meanwhile.
  attempted();
  // Until the connection fails or the watch is stopped.
  display.dispatchUntil([] { return false; }, std::chrono::steady_clock::time_point::max(), thread_.stop());
  {
    std::lock_guard lock(mutex_);
    // From here secondsIdle() gives NaN instead of counting on from events that no longer come.
    known_ = false;
  }
  if (extWatch != nullptr) ext_idle_notification_v1_destroy(extWatch);
  if (kdeWatch != nullptr) org_kde_kwin_idle_timeout_release(kdeWatch);
  return true;
}

void WaylandIdle::attempted() {
  {
    std::lock_guard lock(mutex_);
    triedOnce_ = true;
  }
  tried_.notify_all();
}

}  // namespace deskhand::wayland
