#pragma once
// One connection to the Wayland compositor and the globals this helper
// binds: shared memory, the outputs with their names, the screen-copy
// manager. Every wait is bounded; a compositor that goes away makes the
// next use fail and the one after connect afresh.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct zwlr_screencopy_manager_v1;

namespace deskhand::wlroots {

class WaylandDisplay {
 public:
  struct Output {
    wl_output* proxy = nullptr;
    std::uint32_t global = 0;
    std::string name;  // from the output itself (version 4 on)
  };

  // Connects to the compositor WAYLAND_DISPLAY names; `connected()` says
  // whether that worked and its globals are known.
  WaylandDisplay();
  ~WaylandDisplay();
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  bool connected() const { return display_ != nullptr && !broken_; }
  wl_display* display() const { return display_; }
  wl_shm* shm() const { return shm_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  const std::deque<Output>& outputs() const { return outputs_; }

  // Dispatches the compositor's events until `done` holds; false when the
  // deadline passes first or the connection fails (then it is unusable).
  bool dispatchUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

  // The registry's announcements (called from its listener).
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onGlobalRemove(std::uint32_t name);

 private:

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  std::deque<Output> outputs_;  // never moved: each output's listener holds its element
  bool broken_ = false;
};

}  // namespace deskhand::wlroots
