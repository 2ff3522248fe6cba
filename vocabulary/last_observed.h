#pragma once
// The window an observation read last, kept for the next observation of it:
// while its application has sent nothing since, that reading is the next
// action's "before", and the window is read once per action, not twice.
//
// The application's watch is kept with it, and read meanwhile on a thread
// of its own: what the application sends is counted as it comes (never
// left queued on the bus for a host that thinks for minutes), and after a
// while without a next observation both are let go, so that the application
// stops telling a listener nobody needs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/change_watch.h"

namespace deskhand {

class LastObserved {
 public:
  // A reading of one window, of whatever type the observation reads, made
  // when its application's watch had counted `count` changes.
  struct Kept {
    std::uint64_t window = 0;
    std::shared_ptr<platform::ChangeWatch> watch;
    std::uint64_t count = 0;
    std::shared_ptr<void> reading;
  };

  // How long what is kept stays without a next observation.
  explicit LastObserved(std::chrono::milliseconds keptFor = kKeptFor) : keptFor_(keptFor) {}
  LastObserved(const LastObserved&) = delete;
  LastObserved& operator=(const LastObserved&) = delete;
  ~LastObserved();

  // Keeps it in place of what was kept, for at most the time given.
  void keep(Kept kept);
  // What is kept of `window`, taken (a second observation of it at once
  // reads it anew); none when nothing is, or another window's.
  std::optional<Kept> take(std::uint64_t window);

  // Long enough for a host's next step, short enough that an application
  // left alone is soon no longer listened to.
  static constexpr std::chrono::milliseconds kKeptFor{10000};

 private:
  void run();

  const std::chrono::milliseconds keptFor_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<Kept> kept_;
  std::chrono::steady_clock::time_point until_;
  std::thread reader_;  // last: started on the first keep, stopped and joined before the rest goes
};

}  // namespace deskhand
