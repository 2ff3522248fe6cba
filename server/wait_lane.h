#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/task_pool.h"
#include "vocabulary/pending_wait.h"

namespace deskhand {

// The waits under way (`waitFor`, MCP's `wait_for`). A wait may last a
// minute and a host may start a thousand, so a wait holds no thread while
// it waits: the lane's one thread keeps every wait's next look in view and
// sleeps until the first is due or a wait's watch tells of a change; each
// look runs as a short task on the pool, and looks that take the same
// reading run one after another (the first reads, the others take its
// reading), so a change seen by a thousand waits on one window costs one
// reading and a few workers, never a thousand threads.
//
// At most `maxPending` waits are under way at once; beyond that a wait is
// refused, never queued behind the others (it would time out without having
// looked). Destroying the lane tells the waits to stop (`stopping`, which
// they see as their host giving up), lets each answer, and waits for them.
class WaitLane {
 public:
  static constexpr std::size_t kMaxPending = 1024;
  // Told how a wait ended: its answer, or what its last look threw.
  using Done = std::function<void(std::optional<nlohmann::json> answer, std::exception_ptr failure)>;

  explicit WaitLane(TaskPool& pool, std::size_t maxPending = kMaxPending);
  ~WaitLane();
  WaitLane(const WaitLane&) = delete;
  WaitLane& operator=(const WaitLane&) = delete;

  // Starts the wait; false (and nothing started) when `maxPending` are under way.
  bool submit(std::unique_ptr<PendingWait> wait, Done done);

  // Asks every wait again when its next look is due: a host gave up on one.
  void wake();

  // Set once the lane is being destroyed.
  const std::atomic<bool>* stopping() const { return &stopping_; }
  std::size_t maxPending() const { return maxPending_; }

 private:
  using Clock = PendingWait::Clock;
  struct Entry {
    std::unique_ptr<PendingWait> wait;
    Done done;
    std::optional<PendingWait::Sharing> sharing;
    bool looking = false;
    std::optional<Clock::time_point> due;  // in timeline_ at that time
  };
  void run();                    // the lane's thread
  // On a worker: the looks, one after another; then what they held back.
  void look(const std::vector<std::uint64_t>& keys);
  // One look; the reading it takes, if any.
  std::optional<PendingWait::Sharing> lookOnce(std::uint64_t key);
  void changed();                // with mutex_ held
  // With mutex_ held: asks the wait when it is next due, and files it.
  void schedule(std::uint64_t key, Entry& entry);
  void unschedule(std::uint64_t key, Entry& entry);

  // How often at most every wait is asked again because some watch told of
  // a change: a busy application's stream of events costs the lane a few
  // passes over its waits a second, not one for each event.
  static constexpr auto kHeardEvery = std::chrono::milliseconds(10);

  TaskPool& pool_;
  const std::size_t maxPending_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;   // the lane's thread
  std::condition_variable ended_;  // the destructor
  bool changed_ = false;           // something for the lane's thread to see
  bool heard_ = false;             // a watch told of a change: every wait is asked again
  bool urgent_ = false;            // ... at once (a host gave up on one)
  Clock::time_point lastHeard_{};  // when every wait was last asked
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> entries_;                    // under way, by when they came
  std::set<std::pair<Clock::time_point, std::uint64_t>> timeline_;  // the waits not looking, by when due
  std::vector<std::uint64_t> toSchedule_;                    // new, or done looking
  std::set<PendingWait::Sharing> readingNow_;                 // what a look under way takes
  std::multimap<PendingWait::Sharing, std::uint64_t> held_;  // due, behind a look of their reading
  std::size_t answering_ = 0;                                // ended, being answered
  std::size_t tasks_ = 0;                                    // looks' tasks started and not ended
  std::thread thread_;                                       // started with the first wait
};

}  // namespace deskhand
