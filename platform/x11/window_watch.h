#pragma once
// Notice of changes to the window list, for every wait at once. One
// connection of its own hears the root's property and structure changes (the
// client list, the active window, frames) and the listed windows' own
// property changes (titles); one thread reads it and counts. However many
// waits and read-backs are under way, they share it: a host can never fill
// the X server's client slots, which the person's own programs need.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/change_listeners.h"
#include "platform/change_watch.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::x11 {

class WindowWatch {
 public:
  // Null when no display can be reached.
  static std::unique_ptr<WindowWatch> start();
  ~WindowWatch();
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  // Changes seen so far.
  std::uint64_t count();
  // Until count() passes `since`, at most until `deadline`; true when it did.
  bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline);
  // Tells `changed` of each change while the result lives.
  std::unique_ptr<platform::Listening> listen(std::function<void()> changed) {
    return listeners_.add(std::move(changed));
  }

 private:
  WindowWatch(std::unique_ptr<Connection> x, int wake);
  void run();
  // Reads what has arrived; true when anything counted.
  bool drain();
  // A title changes on its window, not on the root: every window listed is
  // followed for its own property changes too, from when it is listed.
  void followWindows();

  std::unique_ptr<Connection> x_;
  const xcb_atom_t clientList_;
  const int wake_;  // an eventfd: written to stop the thread
  std::set<xcb_window_t> followed_;  // the thread's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
  bool ended_ = false;  // the connection broke or the watch is stopping
  platform::ChangeListeners listeners_;
  std::thread thread_;
};

// One waiter's view of the shared watch.
std::unique_ptr<platform::ChangeWatch> viewOf(std::shared_ptr<WindowWatch> watch);

}  // namespace deskhand::x11
