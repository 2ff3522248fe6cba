#pragma once
// KWin's windows through its window-management protocol: the compositor
// announces every window and tells each one's title, application, process,
// frame, state and stacking as they change. A thread with its own
// connection keeps that picture; the window list and the accessibility side
// read it. Window ids are the protocol's own for this helper: each window's
// UUID gets the next number the first time it is seen, never reused.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/freedesktop/top_levels.h"
#include "platform/wayland/connection_loop.h"

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;
struct wl_display;

namespace deskhand::kwin {

class PlasmaWindows final : public freedesktop::TopLevels {
 public:
  // `x11Client` tells whether a process is an X11 client (XWayland's): its
  // toolkit knows global positions, unlike a Wayland client's.
  explicit PlasmaWindows(std::function<bool(platform::Pid)> x11Client);
  ~PlasmaWindows() override;
  PlasmaWindows(const PlasmaWindows&) = delete;
  PlasmaWindows& operator=(const PlasmaWindows&) = delete;

  // Whether the compositor offers its window list to this helper (waits,
  // briefly, for the first connection).
  bool offered();
  bool alive() override;
  std::shared_ptr<const freedesktop::DesktopState> current() override;
  // Waits until the compositor has told everything up to now.
  void invalidate() override;
  void activate(std::uint32_t id) override;
  bool minimize(std::uint32_t id) override;
  // KWin's window-management protocol asks a window to close; it places and
  // sizes windows only at the person's hand (an interactive move).
  bool close(std::uint32_t id) override;

  // The compositor's events (from the listeners, on the thread).
  struct Window;
  void onWindow(const char* uuid);
  void onStacking(const char* uuids);
  void onUnmapped(Window* window);
  void change(const std::function<void()>& edit);
  void onSynced();

 private:
  // Serves one connection (false: the compositor offers no window list).
  bool serve(wayland::WaylandDisplay& display);
  void attempted();
  // Until the compositor has handled every request sent so far; the lock is
  // on mutex_.
  bool synced(std::unique_lock<std::mutex>& lock);

  std::function<bool(platform::Pid)> x11Client_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool tried_ = false;
  wl_display* display_ = nullptr;  // while connected
  org_kde_plasma_window_management* manager_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // by UUID
  std::map<std::string, std::uint32_t> ids_;                 // every UUID seen
  std::uint32_t nextId_ = 1;
  std::vector<std::string> stacking_;  // bottom to top
  std::shared_ptr<const freedesktop::DesktopState> state_;  // made anew after a change
  std::uint32_t syncsSent_ = 0, syncsDone_ = 0;
  wayland::ConnectionThread thread_;
};

}  // namespace deskhand::kwin
