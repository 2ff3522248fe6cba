#pragma once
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

// The workers that run requests.
//
// Most handlers block their thread: on the platform, on a launched child, on the
// fixed pauses of a gesture. A pool of fixed size would let a handful of slow
// requests hold up every fast one behind them, so this pool grows instead: a
// task that finds no idle worker gets a new thread at once, up to `maxThreads`
// (beyond that, tasks wait for the first worker to come free). Workers above
// `minThreads` that stay idle for `idleTimeout` end, so a burst does not leave
// its threads behind. Idle workers are counted when they are handed a task, not
// when they wake, so a burst of submissions never wakes one worker twice while
// others starve.
class TaskPool {
 public:
  TaskPool(std::size_t minThreads, std::size_t maxThreads,
           std::chrono::milliseconds idleTimeout = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

  std::size_t threadCount() const;

 private:
  void startWorker();  // with mutex_ held
  void workerLoop();
  void joinFinished();  // with mutex_ held; joins threads that have ended

  const std::size_t minThreads_;
  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleTimeout_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;      // waiting and not yet handed a wake-up
  std::size_t wakeups_ = 0;   // handed out and not yet taken
  bool stopping_ = false;
};

}  // namespace deskhand
