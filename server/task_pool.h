#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <vector>

namespace deskhand {

// The workers that run requests.
//
// Most handlers block their thread: on the platform, on a launched child, on
// the fixed pauses of a gesture. A pool of fixed size would let a handful of
// slow requests hold up every fast one behind them, so this pool grows when it
// stalls: when a task is queued and no worker has started a task for
// `stallTime`, every worker is held up, and new workers start at once, one for
// each queued task (up to `maxThreads`; beyond that, tasks wait for the first
// worker to come free). A burst of quick requests does not count as a stall,
// since the workers keep starting tasks, so it is served by few threads
// instead of one thread each. Workers above `minThreads` that stay idle for
// `idleTimeout` end.
//
// A worker that runs out of tasks spins for a few microseconds before it
// sleeps (one worker at a time), so a host that sends its next request right
// after reading an answer does not pay for waking a sleeping thread.
//
// A stall only counts while some core is idle or no worker computes: a
// worker running or ready to run (scaling, encoding, writing JSON) is not
// held up, and with every core busy more threads would only crowd it.
// Workers blocked in a platform call, on a child or in a pause are asleep to
// the system. A stall while other threads of the process compute (a
// platform's thread making a worker's answer) adds only threads for the
// cores they leave idle, or one; a stall while nothing computes adds more
// at once. Where the system does not tell a thread's state, every worker
// inside a task counts as held up.
//
// Memory that tasks freed is handed back to the system by the stall watcher
// once a second at most, when tasks have run or idle workers have ended since
// and none runs or waits.
//
// Starting a thread can fail (the system's limit on threads or memory). The
// task then stays queued and the stall watcher tries again, so a request is
// delayed, never lost, and no caller sees the failure.
class TaskPool {
 public:
  // Starts a thread running the body; throws std::system_error when it cannot.
  using Spawn = std::function<std::thread(std::function<void()>)>;

  TaskPool(std::size_t minThreads, std::size_t maxThreads,
           std::chrono::milliseconds idleTimeout = std::chrono::seconds(10),
           std::chrono::microseconds stallTime = std::chrono::milliseconds(1), Spawn spawn = nullptr);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> task);

  std::size_t threadCount() const;

 private:
  using Clock = std::chrono::steady_clock;

  std::size_t alive() const { return threads_.size() - finished_.size(); }  // with mutex_ held
  // How many threads compute (the system has them running or ready to run):
  // workers inside a task, and all of the process's besides the caller.
  struct Computing {
    std::size_t workers = 0;
    std::size_t all = 0;
    // What the whole system runs or has ready to run, this process included:
    // cores other programs keep busy are no more idle than ours.
    std::size_t system = 0;
    std::size_t busyCores() const { return std::max(all, system); }
  };
  // With mutex_ held; stops counting once no more threads are wanted, and
  // counts nothing where the system does not tell.
  Computing computing() const;
  // Whether more threads could help: no worker computes, or a core is idle.
  bool wantsThreads(const Computing& now) const;
  bool startWorker();     // with mutex_ held; false when no thread could be started
  void wakeOne();         // with mutex_ held and idle_ > 0
  void wakeMonitor();     // with mutex_ held
  void startWorkersForQueue();  // with mutex_ held
  void workerLoop();
  void monitorLoop();
  void joinFinished();    // with mutex_ held; joins threads that have ended
  std::vector<std::thread> takeFinished();  // with mutex_ held; the threads that have ended, to join
  bool spinForWork();     // without mutex_: true when a task may be waiting

  const std::size_t minThreads_;
  const std::size_t maxThreads_;
  const std::chrono::milliseconds idleTimeout_;
  const std::chrono::microseconds stallTime_;
  const Spawn spawn_;
  const std::chrono::milliseconds releaseEvery_{1000};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable monitorWake_;
  std::deque<std::function<void()>> queue_;
  std::atomic<std::size_t> queued_{0};  // queue_.size(), for the spinner to watch without the lock
  std::map<std::thread::id, std::thread> threads_;
  const std::size_t cores_;
  std::vector<std::thread::id> finished_;
  std::thread monitor_;
  std::size_t starting_ = 0;  // started and not yet running their loop
  std::atomic<std::size_t> returning_{0};  // finished a task, taking the lock for the next
  std::size_t idle_ = 0;      // waiting and not yet handed a wake-up
  std::size_t wakeups_ = 0;   // handed out and not yet taken
  bool spinning_ = false;     // a worker is spinning and will take the next task
  bool monitorIdle_ = false;  // the stall watcher sleeps until woken (the queue was empty)
  std::uint64_t started_ = 0;  // tasks started, ever
  std::uint64_t completed_ = 0;  // tasks that have returned, ever
  std::uint64_t ended_ = 0;  // idle workers that have ended, ever
  std::multiset<long> busyTids_;  // of the workers inside a task: their system ids (-1 where unknown)
  Clock::time_point lastStart_ = Clock::now();
  bool stopping_ = false;
};

}  // namespace deskhand
