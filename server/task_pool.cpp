#include "server/task_pool.h"

#include "server/ended_threads.h"
#include "server/freed_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string_view>
#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace deskhand {

namespace {

constexpr auto kSpin = std::chrono::microseconds(200);
constexpr std::size_t kStallGrowth = 16;

}  // namespace

TaskPool::TaskPool(std::size_t minThreads, std::size_t maxThreads, std::chrono::milliseconds idleTimeout,
                   std::chrono::microseconds stallTime, Spawn spawn)
    : minThreads_(minThreads),
      maxThreads_(std::max<std::size_t>(maxThreads, 1)),
      idleTimeout_(idleTimeout),
      stallTime_(stallTime),
      spawn_(spawn ? std::move(spawn) : [](std::function<void()> body) { return std::thread(std::move(body)); }),
      cores_(std::max(1u, std::thread::hardware_concurrency())) {
  monitor_ = std::thread([this] { monitorLoop(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    queued_ = 0;
    wake_.notify_all();
    monitorWake_.notify_all();
  }
  monitor_.join();
  // Workers remove nothing from threads_ while stopping, so the map is stable.
  for (auto& [id, thread] : threads_)
    if (thread.joinable()) thread.join();
}

std::size_t TaskPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return alive();
}

void TaskPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  joinFinished();
  queue_.push_back(std::move(task));
  ++queued_;
  if (spinning_) {
    // The spinning worker takes one task. Another one queued before it has
    // must not be left without a taker (the spinner may be held up by the
    // first): a sleeping worker is woken as the spinner takes its task, and
    // when there is none, the stall watcher looks after it.
    if (queue_.size() > 1 && idle_ == 0) wakeMonitor();
    return;
  }
  if (idle_ > 0) {
    wakeOne();
    return;
  }
  // Every worker is held up (none sleeps, none is about to run, none has
  // started a task for a stall period): one more, at once.
  if (alive() < minThreads_ ||
      (wakeups_ == 0 && Clock::now() - lastStart_ > stallTime_ && alive() < maxThreads_ && wantsThreads(computing()))) {
    if (startWorker()) return;
  }
  wakeMonitor();  // look again when a stall would show
}

bool TaskPool::wantsThreads(const Computing& now) const { return now.workers == 0 || now.busyCores() < cores_; }

void TaskPool::wakeMonitor() {
  if (monitorIdle_) monitorWake_.notify_one();
}

bool TaskPool::startWorker() {
  try {
    std::thread thread = spawn_([this] { workerLoop(); });
    auto id = thread.get_id();
    threads_.emplace(id, std::move(thread));
    ++starting_;
    return true;
  } catch (const std::exception&) {
    return false;  // the queue keeps the task; the stall watcher tries again
  }
}

void TaskPool::wakeOne() {
  --idle_;
  ++wakeups_;
  wake_.notify_one();
}

void TaskPool::startWorkersForQueue() {
  // A worker that spins, or has been woken and not yet run, takes the queue
  // as soon as it gets a processor: the pool is short of processor time, not
  // of threads, and more threads would only crowd it further.
  if (spinning_ || wakeups_ > 0) return;
  if (idle_ > 0) {
    while (queue_.size() > wakeups_ && idle_ > 0) wakeOne();
    return;
  }
  // Every worker is inside a task. Those that compute are not held up, and
  // with every core computing for them, more threads would only crowd them.
  const Computing now = computing();
  if (!wantsThreads(now)) return;
  // When nothing computes, every worker is held up: at most kStallGrowth new
  // threads a stall, enough for the tasks a host has in flight at once,
  // without one thread per task of a burst that only paused (the next stall
  // adds more if it lasts). While other threads compute (a platform's thread
  // making a worker's answer), the cores they leave idle are all that more
  // threads could use, and one at least, so that a fast task never waits for
  // threads that compute for nobody in the pool.
  std::size_t growth = kStallGrowth;
  if (now.all > 0) growth = now.busyCores() < cores_ ? cores_ - now.busyCores() : 1;
  std::size_t coming = 0;
  std::size_t limit = alive() + growth;
  while (queue_.size() > coming && alive() < std::min(maxThreads_, limit)) {
    if (!startWorker()) break;
    ++coming;
  }
}

namespace {

#if defined(__linux__)
// Whether the system has the thread running or ready to run, from its
// state in /proc: "R" there; asleep ("S"), in uninterruptible sleep ("D")
// or stopped otherwise.
bool runnable(long tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  std::string_view stat(text, static_cast<std::size_t>(n));
  // "tid (name) S ...": the name may hold anything, parentheses included.
  std::size_t close = stat.rfind(')');
  return close != std::string_view::npos && close + 2 < stat.size() && stat[close + 2] == 'R';
}

// The threads the system runs or has ready to run at this moment, from
// /proc/loadavg ("0.52 0.58 0.59 3/812 4242": the 3); 0 when unreadable.
std::size_t systemRunnable() {
  int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long running = 0, total = 0;
  if (std::sscanf(text, "%*s %*s %*s %lu/%lu", &running, &total) != 2) return 0;
  return static_cast<std::size_t>(running);
}
#endif

}  // namespace

TaskPool::Computing TaskPool::computing() const {
  Computing out;
#if defined(__linux__)
  // A worker that has been started and not yet run, or that has finished a
  // task and waits for the lock (held here) to take the next, is about to
  // take one: as good as computing.
  out.workers = starting_ + returning_.load();
  out.all = out.workers;
  if (out.all >= cores_) return out;
  const long self = static_cast<long>(::syscall(SYS_gettid));
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  while (dirent* entry = ::readdir(tasks)) {
    char* end = nullptr;
    long tid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || tid == self || !runnable(tid)) continue;
    ++out.all;
    if (busyTids_.count(tid) != 0) ++out.workers;
    if (out.workers > 0 && out.all >= cores_) break;  // the answer is known
  }
  ::closedir(tasks);
  if (out.all < cores_) out.system = systemRunnable();
#endif
  return out;
}

void TaskPool::joinFinished() { joinEnded(threads_, finished_); }

std::vector<std::thread> TaskPool::takeFinished() { return takeEnded(threads_, finished_); }

void TaskPool::monitorLoop() {
  std::unique_lock lock(mutex_);
  std::uint64_t released = completed_;  // tasks completed when freed memory was last handed back
  std::uint64_t releasedEnded = ended_;  // workers ended by then
  auto releasedAt = Clock::now();
  while (!stopping_) {
    if (queue_.empty()) {
      monitorIdle_ = true;
      if ((completed_ == released && ended_ == releasedEnded) || !busyTids_.empty()) {
        monitorWake_.wait(lock);  // woken by a task, or by the last one running as it ends
      } else if (Clock::now() - releasedAt < releaseEvery_) {
        monitorWake_.wait_until(lock, releasedAt + releaseEvery_);
      } else {
        // Tasks have run since the last time, and none runs or waits now:
        // what they freed goes back to the system, at most once a period,
        // so a burst's memory does not stay with the process while it idles
        // or serves a trickle of requests. Never while tasks run: the
        // allocator's arenas are locked meanwhile, and workers waiting for
        // them would look held up.
        //
        // Again once idle workers have ended: a thread hands its cache of
        // freed blocks to its arena only as it exits, after the trim that
        // followed its last task, and a burst's extra workers end together
        // some seconds later. They are joined first, so that they have;
        // outside the lock, since one may still be ending.
        std::vector<std::thread> ended = takeFinished();
        released = completed_;
        releasedEnded = ended_;
        releasedAt = Clock::now();
        monitorIdle_ = false;
        lock.unlock();
        for (auto& thread : ended) thread.join();
        releaseFreedMemory();
        lock.lock();
        continue;
      }
      monitorIdle_ = false;
      continue;
    }
    // A stall is a whole stallTime_ in which no task started, however often
    // the watcher is woken meanwhile.
    std::uint64_t before = started_;
    auto until = Clock::now() + stallTime_;
    while (!stopping_ && Clock::now() < until) monitorWake_.wait_until(lock, until);
    if (!stopping_ && !queue_.empty() && started_ == before) startWorkersForQueue();
  }
}

bool TaskPool::spinForWork() {
  auto until = Clock::now() + kSpin;
  while (Clock::now() < until) {
    if (queued_.load(std::memory_order_relaxed) > 0) return true;
    // Yielding rather than pausing: on a machine with few cores the host
    // and the reader need the processor more than the spinner does.
    std::this_thread::yield();
  }
  return false;
}

void TaskPool::workerLoop() {
  std::unique_lock lock(mutex_);
  --starting_;
  long tid = -1;  // the system's id of this thread, where it can be read
#if defined(__linux__)
  tid = static_cast<long>(::syscall(SYS_gettid));
#endif
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      --queued_;
      ++started_;
      busyTids_.insert(tid);
      lastStart_ = Clock::now();
      // Wake-ups travel with the work: one more worker only while tasks wait
      // and nobody is spinning for them.
      if (!queue_.empty() && !spinning_ && idle_ > 0 && wakeups_ == 0) wakeOne();
      lock.unlock();
      task();
      task = nullptr;  // destroy captures outside the lock
      ++returning_;
      lock.lock();
      --returning_;
      busyTids_.erase(busyTids_.find(tid));
      ++completed_;
      if (busyTids_.empty() && queue_.empty()) wakeMonitor();
      continue;
    }
    if (stopping_) return;
    if (!spinning_) {
      spinning_ = true;
      lock.unlock();
      spinForWork();
      lock.lock();
      spinning_ = false;
      if (!queue_.empty()) continue;
      if (stopping_) return;
    }
    ++idle_;
    bool woken = wake_.wait_for(lock, idleTimeout_, [this] { return wakeups_ > 0 || stopping_; });
    if (wakeups_ > 0) {
      --wakeups_;
      continue;
    }
    if (!woken || stopping_) --idle_;
    if (stopping_) return;
    if (alive() > minThreads_) {
      finished_.push_back(std::this_thread::get_id());
      ++ended_;
      wakeMonitor();
      return;
    }
  }
}

}  // namespace deskhand
