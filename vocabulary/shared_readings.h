#pragma once
// Readings of a window's tree shared by the waits on it. Every wait looks
// again when its window's application says something changed: a host's
// hundred waits on one window would read its tree a hundred times over for
// each change, and a busy application would be asked the same thing by all
// of them. A reading begun after the change a wait looks for tells it as
// much as its own would, so one reading at a time per window serves every
// wait that wants one begun since a given moment.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace deskhand {

class SharedReadings {
 public:
  using Clock = std::chrono::steady_clock;
  // What a reading gives, of whatever type the readers agree on.
  using Reading = std::shared_ptr<const void>;

  // A reading of `window` (for readers that share `kind`) begun at or after
  // `since`: the latest, one under way, or, when there is none, `read` run
  // here. A reading that throws serves nobody else: the next reader reads.
  // Null when `stop` says so while this reader waits for another's reading
  // (asked every 100 ms).
  Reading fresh(std::uint64_t window, int kind, Clock::time_point since, const std::function<Reading()>& read,
                const std::function<bool()>& stop);

  // Keeps the latest reading of `window` for `kind` while it lives, not only
  // while a reader is in fresh(): a wait holds one for as long as it waits,
  // so that its next look may take a reading another wait took meanwhile.
  class Hold {
   public:
    Hold(SharedReadings& readings, std::uint64_t window, int kind);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SharedReadings& readings_;
    std::pair<std::uint64_t, int> key_;
  };

 private:
  struct Entry {
    std::size_t users = 0;    // readers in fresh() for it, and holds
    bool reading = false;     // one is under way
    Clock::time_point begun;  // when the one under way began
    Reading latest;
    Clock::time_point latestBegun;
  };
  std::mutex mutex_;
  std::condition_variable done_;
  std::map<std::pair<std::uint64_t, int>, Entry> entries_;  // those with users
};

}  // namespace deskhand
