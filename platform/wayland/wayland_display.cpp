/*
 * Connects to the compositor, binds what it announces and runs its event loop against a deadline.
 * During the constructor's round trips onGlobal() binds the first shared memory and seat and each
 * output, and notes the rest for bindGlobal(). Waiting goes through dispatchUntil(), which
 * roundTrip() uses with a sync callback. A failure sets broken_, which is never cleared: from then
 * on the waits, flush() and bindGlobal() return false or null at once.
 */
#include "platform/wayland/wayland_display.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace deskhand::wayland {

namespace {

constexpr auto kConnectWait = std::chrono::seconds(2);

void outputGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {
  auto* o = static_cast<WaylandDisplay::Output*>(data);
  o->x = x;
  o->y = y;
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* o = static_cast<WaylandDisplay::Output*>(data);
  o->pixelWidth = width;
  o->pixelHeight = height;
}
// Present though empty: libwayland aborts on an event whose listener entry is null.
void outputDone(void*, wl_output*) {}
void outputScale(void* data, wl_output*, std::int32_t scale) {
  static_cast<WaylandDisplay::Output*>(data)->scale = scale > 0 ? scale : 1;
}
void outputName(void* data, wl_output*, const char* name) {
  static_cast<WaylandDisplay::Output*>(data)->name = name != nullptr ? name : "";
}
void outputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, outputName,
                                            outputDescription};

const wl_seat_listener kSeatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
      static_cast<WaylandDisplay*>(data)->onSeatCapabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {}};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
      static_cast<WaylandDisplay*>(data)->onGlobal(registry, name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { static_cast<WaylandDisplay*>(data)->onGlobalRemove(name); }};

}  // namespace

WaylandDisplay::WaylandDisplay() {
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  // The globals, then what the outputs and the seat say of themselves.
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
  // The second round is needed because onGlobal() makes its binds during the first. Both share one
  // deadline, and here even a timeout breaks the connection, so a connected display has finished
  // both.
  for (int round = 0; round < 2 && !broken_; ++round)
    if (!roundTrip(deadline)) broken_ = true;
}

WaylandDisplay::~WaylandDisplay() {
  for (auto& g : globals_)
    if (g.bound != nullptr) wl_proxy_destroy(g.bound);
  for (auto& o : outputs_)
    if (o.proxy != nullptr) wl_output_destroy(o.proxy);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
}

void WaylandDisplay::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t version) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && shm_ == nullptr) {
    shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat_ == nullptr) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Versions are capped at what the listeners above handle: a wl_output announced at version 3
    // is bound at 3 and keeps an empty name. A second seat fails the test above and is noted in
    // globals_ unbound.
    Output output;
    output.global = name;
    output.proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 4)));
    outputs_.push_back(std::move(output));
    // Added only once the output is stored, because the listener keeps a pointer to the element,
    // not to the local `output`.
    wl_output_add_listener(outputs_.back().proxy, &kOutputListener, &outputs_.back());
  } else {
    globals_.push_back({name, interface, version, nullptr});
  }
}

void WaylandDisplay::onGlobalRemove(std::uint32_t name) {
  for (auto& o : outputs_)
    if (o.global == name && o.proxy != nullptr) {
      wl_output_destroy(o.proxy);
      // The element stays, with a null proxy and no name: erasing it could move others that
      // listeners point to. Users of outputs() have to expect such entries.
      o.proxy = nullptr;
      o.name.clear();
    }
  // A bound global stays bound: its owner's requests fail harmlessly, and a
  // new connection sees what is there then.
  std::erase_if(globals_, [&](const Global& g) { return g.name == name && g.bound == nullptr; });
}

bool WaylandDisplay::announces(const char* interface) const {
  // The outputs and the first wl_shm and wl_seat are not kept in globals_, so they are not found
  // here.
  return std::any_of(globals_.begin(), globals_.end(), [&](const Global& g) { return g.interface == interface; });
}

wl_proxy* WaylandDisplay::bindGlobal(const wl_interface& interface, std::uint32_t maxVersion) {
  if (!connected()) return nullptr;
  for (auto& g : globals_) {
    if (g.interface != interface.name) continue;
    if (g.bound == nullptr) {
      // The lowest of the three wins: announced at 3, wanted at most at 1 and known here at 2
      // gives 1.
      const std::uint32_t version = std::min({g.version, maxVersion, static_cast<std::uint32_t>(interface.version)});
      g.bound = static_cast<wl_proxy*>(wl_registry_bind(registry_, g.name, &interface, version));
    }
    return g.bound;
  }
  return nullptr;
}

bool WaylandDisplay::flush() {
  if (display_ == nullptr || broken_) return false;
  // EAGAIN means the socket is full; the requests stay buffered for a later flush.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) broken_ = true;
  return !broken_;
}

bool WaylandDisplay::roundTrip(std::chrono::steady_clock::time_point deadline) {
  if (display_ == nullptr || broken_) return false;
  bool synced = false;
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener kDone = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &kDone, &synced);
  const bool done = dispatchUntil([&] { return synced; }, deadline);
  // Destroyed after a timeout too: a late answer would otherwise write to `synced`, which is gone
  // by then.
  wl_callback_destroy(callback);
  return done;
}

bool WaylandDisplay::dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                                   int wake) {
  if (display_ == nullptr || broken_) return false;
  while (!done()) {
    // The call fails while events are queued, so these are dispatched first. Once it succeeds,
    // every way out must read or cancel, or other threads reading this display would block.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return !(broken_ = true);
      if (done()) return true;
    }
    // Sent before sleeping, since the awaited answer may be to a request still in the buffer.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return !(broken_ = true);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake, POLLIN, 0}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    int n = left.count() > 0 ? ::poll(p, count, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) : 0;
    // `wake` wins even when events have arrived too. A signal only restarts the loop, and the time
    // left is taken from the fixed deadline, so signals cannot stretch the wait.
    if (n <= 0 || (count == 2 && p[1].revents != 0)) {
      wl_display_cancel_read(display_);
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    if (wl_display_read_events(display_) < 0) return !(broken_ = true);
    if (wl_display_dispatch_pending(display_) < 0) return !(broken_ = true);
  }
  return true;
}

}  // namespace deskhand::wayland
