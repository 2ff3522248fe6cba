#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace deskhand {

// The threads that waits (`waitFor`, MCP's `wait_for`) run on, apart from
// the task pool's workers: a wait sleeps on the desktop's notice of changes
// for up to a minute, and a host may start many at once, so waits never take
// a worker from the requests that answer at once.
//
// Each wait under way has a thread (idle ones are reused, and end after
// `idleTimeout`); at most `maxPending` are under way at once, and beyond
// that a wait is refused, never queued behind the others (it would time out
// without having looked). Destroying the lane tells the waits to stop
// (`stopping`, which they see as their host giving up) and joins them.
class WaitLane {
 public:
  static constexpr std::size_t kMaxPending = 1024;

  explicit WaitLane(std::size_t maxPending = kMaxPending,
                    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10));
  ~WaitLane();
  WaitLane(const WaitLane&) = delete;
  WaitLane& operator=(const WaitLane&) = delete;

  // Starts the wait; false (and nothing started) when `maxPending` are under
  // way or no thread can be had.
  bool submit(std::function<void()> wait);

  // Set once the lane is being destroyed.
  const std::atomic<bool>* stopping() const { return &stopping_; }
  std::size_t maxPending() const { return maxPending_; }

 private:
  void run();
  void joinFinished();  // with mutex_ held

  const std::size_t maxPending_;
  const std::chrono::milliseconds idleTimeout_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;  // handed to idle threads
  std::size_t pending_ = 0;  // queued or running
  std::size_t idle_ = 0;     // waiting for a wait, not yet handed one
  std::size_t wakeups_ = 0;  // handed to idle threads and not yet taken
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace deskhand
