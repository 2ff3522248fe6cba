#pragma once
// The seat's idle time on Wayland. No compositor tells how long its seat has
// been idle; it tells once input has stopped for a chosen time and once it
// starts again. A thread listens on its own connection for those two events
// with a short timeout, and the time since the seat went idle is reckoned
// from them, so it is known only from the moment this watch starts.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/wayland/connection_loop.h"

namespace deskhand::wayland {

class WaylandIdle {
 public:
  // Starts watching at once (the compositor's announcement comes from the
  // thread; until then, and without a compositor that offers an idle
  // protocol, the time is unknown).
  WaylandIdle();
  ~WaylandIdle();
  WaylandIdle(const WaylandIdle&) = delete;
  WaylandIdle& operator=(const WaylandIdle&) = delete;

  // Whether the compositor offers an idle protocol (known once the watch
  // has first connected: waits for that, briefly).
  bool offered();
  // Seconds since the seat's last input, to within the watch's timeout;
  // NaN when unknown.
  double secondsIdle();

  // The two events (called from the listeners, on the watch's thread).
  void onIdle();
  void onResumed();

 private:
  // Serves one connection (false: the compositor has no idle protocol).
  bool watch(WaylandDisplay& display);
  void attempted();

  std::mutex mutex_;
  std::condition_variable tried_;
  bool triedOnce_ = false;  // the first connection has been made or failed
  bool known_ = false;  // the compositor is listened to
  bool idle_ = false;
  std::chrono::steady_clock::time_point idleSince_{};
  ConnectionThread thread_;
};

}  // namespace deskhand::wayland
