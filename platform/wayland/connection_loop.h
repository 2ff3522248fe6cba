#pragma once
// A thread's life on the compositor: a connection served for as long as it
// lasts, then another a second later, until the helper stops.
#include <functional>
#include <thread>

#include "platform/wayland/wayland_display.h"

namespace deskhand::wayland {

// Serves fresh connections to the compositor until `stop` (an eventfd) is
// written. `serve` binds what it needs on a connection made, returns false
// at once when the compositor lacks it (it will not gain it later: no other
// connection is tried), and else dispatches until the connection fails or
// `stop` is written. `attempted` runs after each connection was tried,
// whatever came of it.
void keepConnected(int stop, const std::function<bool(WaylandDisplay&)>& serve,
                   const std::function<void()>& attempted);

// A thread that keeps connected as above, stopped and joined when this goes:
// its owner declares it last, so that the thread ends before what it uses.
class ConnectionThread {
 public:
  ConnectionThread();
  ~ConnectionThread();
  ConnectionThread(const ConnectionThread&) = delete;
  ConnectionThread& operator=(const ConnectionThread&) = delete;
  // Starts the thread; `serve` dispatches with `stop()` as what wakes it.
  void start(std::function<bool(WaylandDisplay&)> serve, std::function<void()> attempted);
  int stop() const { return stop_; }

 private:
  int stop_;  // an eventfd: the thread stops when it is written
  std::thread thread_;
};

}  // namespace deskhand::wayland
