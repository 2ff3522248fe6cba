/*
 * Connects to the Wayland compositor, binds the shared memory, screencopy and output globals, and
 * learns the outputs' names. The constructor does this in two bounded round trips through
 * dispatchUntil, which sends requests, waits for events and runs the listeners. The listeners get
 * their object through the data pointer and fill in its members. Once broken_ is set, by a
 * connection error or a round trip that timed out, dispatchUntil refuses to run again.
 */
#include "platform/wlroots/wayland_display.h"

#include <poll.h>
#include <wayland-client.h>
#include <wlr-screencopy-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace deskhand::wlroots {

namespace {

// Applies to each of the two round trips, so the constructor waits for at most about four seconds.
constexpr auto kConnectWait = std::chrono::seconds(2);

void outputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}
void outputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void outputDone(void*, wl_output*) {}
void outputScale(void*, wl_output*, std::int32_t) {}
// Compositors send the name from wl_output version 4 on; an output bound at a lower version keeps
// an empty name.
void outputName(void* data, wl_output*, const char* name) {
  static_cast<WaylandDisplay::Output*>(data)->name = name != nullptr ? name : "";
}
void outputDescription(void*, wl_output*, const char*) {}

// libwayland aborts on an event whose handler is null, so even the ignored events have one. These
// six cover version 4, the highest that onGlobal binds.
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, outputName,
                                            outputDescription};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
      static_cast<WaylandDisplay*>(data)->onGlobal(registry, name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { static_cast<WaylandDisplay*>(data)->onGlobalRemove(name); }};

}  // namespace

WaylandDisplay::WaylandDisplay() {
  // A null name makes libwayland use WAYLAND_DISPLAY, or its default socket. On failure display_
  // stays null, and dispatchUntil then fails at once.
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what the outputs say of themselves.
  for (int round = 0; round < 2 && !broken_; ++round) {
    bool synced = false;
    // The compositor answers in order, so this callback fires after the events owed to earlier
    // requests. The first round's onGlobal calls send the binds, and only a second sync comes
    // after those.
    wl_callback* callback = wl_display_sync(display_);
    static const wl_callback_listener kDone = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &kDone, &synced);
    if (!dispatchUntil([&] { return synced; }, std::chrono::steady_clock::now() + kConnectWait)) broken_ = true;
    // Destroyed after a timeout too: a late event would otherwise write to synced after it has
    // gone out of scope.
    wl_callback_destroy(callback);
  }
}

WaylandDisplay::~WaylandDisplay() {
  // The proxies go before the disconnect, which frees the connection they belong to. Outputs
  // already removed have a null proxy and are skipped.
  for (auto& o : outputs_)
    if (o.proxy != nullptr) wl_output_destroy(o.proxy);
  if (screencopy_ != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

void WaylandDisplay::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && shm_ == nullptr) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && screencopy_ == nullptr) {
    // Binding above the offered version is a protocol error, hence the minimum: an offer of 2
    // binds 2, an offer of 5 binds 3.
    screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    Output output;
    output.global = name;
    output.proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
    outputs_.push_back(std::move(output));
    // Attached right after the bind, before more events are dispatched, and pointed at the stored
    // entry because the local one ends with this block.
    wl_output_add_listener(outputs_.back().proxy, &kOutputListener, &outputs_.back());
  }
}

void WaylandDisplay::onGlobalRemove(std::uint32_t name) {
  for (auto& o : outputs_)
    if (o.global == name && o.proxy != nullptr) {
      // The entry stays in outputs_ with a null proxy and an empty name, so anyone going through
      // the list has to check the proxy.
      wl_output_destroy(o.proxy);
      o.proxy = nullptr;
      o.name.clear();
    }
}

bool WaylandDisplay::dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  if (display_ == nullptr || broken_) return false;
  while (!done()) {
    // Preparing to read fails while events are still queued, so those are dispatched first; they
    // may already satisfy done.
    while (wl_display_prepare_read(display_) != 0) {
      // The assignment yields true, so this marks the connection broken and returns false in one
      // step.
      if (wl_display_dispatch_pending(display_) < 0) return !(broken_ = true);
      if (done()) return true;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      // A successful prepare must end in a read or a cancel, or other threads reading this display
      // would wait forever. Each way out below does one or the other.
      wl_display_cancel_read(display_);
      return !(broken_ = true);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    // With no time left the poll is skipped and n is 0, which counts as a timeout. The cap keeps a
    // distant deadline within an int.
    int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) : 0;
    if (n <= 0) {
      wl_display_cancel_read(display_);
      if (n < 0 && errno == EINTR) continue;
      // A timeout leaves broken_ alone, so the caller may wait again on the same connection.
      return false;
    }
    // Reading only queues the events; the dispatch after it runs the listeners, which is what can
    // make done true.
    if (wl_display_read_events(display_) < 0) return !(broken_ = true);
    if (wl_display_dispatch_pending(display_) < 0) return !(broken_ = true);
  }
  return true;
}

}  // namespace deskhand::wlroots
