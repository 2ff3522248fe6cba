#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "server/task_pool.h"

#include <memory>
#include <system_error>
#include <algorithm>
#include <time.h>
#include <vector>

namespace deskhand {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, SlowTasksNeverHoldUpAFastOne) {
  TaskPool pool(2, 256);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 32; ++i) {
    pool.submit([&, gate] {
      ++started;
      gate.wait();
    });
  }
  std::promise<void> fast;
  auto done = fast.get_future();
  pool.submit([&] { fast.set_value(); });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  release.set_value();
}

TEST(TaskPool, RunsEveryTaskUnderABurstAndAtTheCap) {
  TaskPool pool(1, 4);
  std::atomic<int> ran{0};
  for (int i = 0; i < 5000; ++i) pool.submit([&] { ++ran; });
  for (int i = 0; i < 500 && ran < 5000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 5000);
  EXPECT_LE(pool.threadCount(), 4u);
}

TEST(TaskPool, IdleWorkersAboveTheMinimumEnd) {
  TaskPool pool(1, 64, 20ms);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 8; ++i) pool.submit([gate, &running] {
    ++running;
    gate.wait();
  });
  for (int i = 0; i < 400 && running < 8; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(running, 8) << "eight blocked tasks run at once";
  EXPECT_GE(pool.threadCount(), 8u);
  release.set_value();
  for (int i = 0; i < 200 && pool.threadCount() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.threadCount(), 1u);
  std::promise<void> after;
  pool.submit([&] { after.set_value(); });  // the pool still works after shrinking
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
}

// The process's address space in KiB ("VmSize:" of /proc/self/status).
long addressSpaceKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// A worker that ends keeps its stack (and the pages it touched) until it is
// joined: after a burst the ended workers are joined while the pool idles,
// not only once the next task comes. The C library keeps a few stacks of
// joined threads for reuse (40 MiB at most), so 24 threads of 8 MiB stacks
// left unjoined show as some 150 MiB more.
TEST(TaskPool, EndedWorkersAreJoinedWithoutAnotherTask) {
  TaskPool pool(1, 64, 20ms);
  std::promise<void> ready;
  pool.submit([&] { ready.set_value(); });
  ready.get_future().wait();
  const long before = addressSpaceKiB();
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> running{0};
  for (int i = 0; i < 24; ++i) pool.submit([gate, &running] {
    ++running;
    gate.wait();
  });
  for (int i = 0; i < 400 && running < 24; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(running, 24);
  release.set_value();
  for (int i = 0; i < 200 && pool.threadCount() > 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pool.threadCount(), 1u);
  long now = addressSpaceKiB();
  for (int i = 0; i < 300 && now > before + 64 * 1024; ++i) {
    std::this_thread::sleep_for(10ms);
    now = addressSpaceKiB();
  }
  EXPECT_LE(now, before + 64 * 1024) << "ended workers' stacks are still mapped";
}

// A worker that has just finished a task spins for the next one. When a slow
// task and a fast one arrive together in that moment, the spinner takes the
// slow one; the fast one must still start at once, not wait for a busy worker.
TEST(TaskPool, TasksArrivingWhileAWorkerSpinsAreNotLeftBehindASlowOne) {
  TaskPool pool(1, 1024);
  // Busy threads on every core: a spinner that yields then often loses its
  // core for a while, as it does on a loaded machine, so tasks arrive while
  // it spins.
  std::atomic<bool> busy{true};
  std::vector<std::thread> hogs;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    hogs.emplace_back([&busy] {
      while (busy.load(std::memory_order_relaxed)) {
      }
    });
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  int stuck = 0;
  for (int round = 0; round < 150 && stuck == 0; ++round) {
    // The fast task of the round before has just finished: its worker spins.
    auto fast = std::make_shared<std::promise<void>>();  // outlives a round that gives up on it
    auto done = fast->get_future();
    pool.submit([gate] { gate.wait(); });
    pool.submit([fast] { fast->set_value(); });
    if (done.wait_for(5s) != std::future_status::ready) stuck = round + 1;
  }
  busy = false;
  for (auto& h : hogs) h.join();
  release.set_value();
  EXPECT_EQ(stuck, 0) << "a fast task waited behind a slow one in round " << stuck;
}

// Starting a thread can fail (the system's limit on threads); the task then
// waits for a worker that can be started later, and nothing is thrown at the
// caller (the reader thread, which would end the process).
TEST(TaskPool, AThreadThatCannotStartDelaysTasksWithoutThrowing) {
  std::atomic<bool> refuse{true};
  std::atomic<int> refused{0};
  TaskPool pool(1, 8, std::chrono::seconds(10), std::chrono::milliseconds(1),
                [&](std::function<void()> body) {
                  if (refuse) {
                    ++refused;
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                  }
                  return std::thread(std::move(body));
                });
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(pool.submit([&] { ++ran; }));
  for (int i = 0; i < 200 && refused < 3; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(refused, 3) << "the pool keeps trying";
  EXPECT_EQ(ran, 0);
  refuse = false;
  for (int i = 0; i < 500 && ran < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 3);
}

// Uses `ms` of this thread's processor time, however crowded the machine.
void compute(std::chrono::milliseconds ms) {
  auto used = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  };
  auto until = used() + ms;
  while (used() < until) {
  }
}

// Tasks that compute keep every core busy without a thread each: the pool
// grows for tasks that are blocked, not for tasks that wait for a processor;
// the blocked ones still get their threads meanwhile, and a fast task after
// them all is still run.
TEST(TaskPool, ComputingTasksAreNotTakenForStalls) {
#if !defined(__linux__)
  GTEST_SKIP() << "the pool tells computing threads from blocked ones only where the system shows thread states";
#endif
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* name;
    int blocked;  // tasks that wait until the end
  };
  for (const Case& c : {Case{"computing only", 0}, Case{"computing beside blocked tasks", 16}}) {
    SCOPED_TRACE(c.name);
    TaskPool pool(2, 1024);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> blockedRunning{0}, computed{0};
    for (int i = 0; i < c.blocked; ++i) pool.submit([&, gate] {
      ++blockedRunning;
      gate.wait();
    });
    const int tasks = 300;
    for (int i = 0; i < tasks; ++i) pool.submit([&] {
      compute(3ms);
      ++computed;
    });
    std::promise<void> fast;
    pool.submit([&] { fast.set_value(); });
    std::size_t most = 0;
    for (int i = 0; i < 6000 && computed < tasks; ++i) {
      most = std::max(most, pool.threadCount());
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(computed, tasks);
    EXPECT_EQ(blockedRunning, c.blocked);
    EXPECT_EQ(fast.get_future().wait_for(5s), std::future_status::ready);
    // A stall may still come while a computing worker is not seen running
    // (between two tasks, or not yet scheduled): one stall's worth of
    // threads (16) at most, where without the rule it is one per task.
    const std::size_t slack = 16;
    EXPECT_LE(most, static_cast<std::size_t>(c.blocked) + 4 * cores + slack) << "threads for computing tasks";
    release.set_value();
  }
}

// One thread that answers requests one at a time, computing for each: a
// platform whose completions come on a thread of its own.
class PlatformThread {
 public:
  PlatformThread() : thread_([this] { run(); }) {}
  ~PlatformThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  // Waits for the answer, as a worker awaiting a completion does.
  void ask() {
    std::promise<void> answered;
    auto done = answered.get_future();
    {
      std::lock_guard lock(mutex_);
      asks_.push_back(&answered);
    }
    ready_.notify_one();
    done.wait();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !asks_.empty(); });
      if (asks_.empty()) return;
      auto* next = asks_.front();
      asks_.erase(asks_.begin());
      lock.unlock();
      compute(1ms);
      next->set_value();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::promise<void>*> asks_;
  bool stopping_ = false;
  std::thread thread_;
};

// Tasks that compute between short waits for a platform thread that
// computes their answers keep the processors busy all the same: the pool
// adds threads only for the cores left idle, not a stall's worth each time
// a worker waits.
TEST(TaskPool, TasksWaitingOnAComputingPlatformThreadGetNoThreadEach) {
#if !defined(__linux__)
  GTEST_SKIP() << "the pool tells computing threads from blocked ones only where the system shows thread states";
#endif
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  PlatformThread platform;
  TaskPool pool(2, 1024);
  const int tasks = 300;
  std::atomic<int> done{0};
  for (int i = 0; i < tasks; ++i) pool.submit([&] {
    compute(2ms);
    platform.ask();
    compute(1ms);
    ++done;
  });
  std::size_t most = 0;
  for (int i = 0; i < 6000 && done < tasks; ++i) {
    most = std::max(most, pool.threadCount());
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(done, tasks);
  EXPECT_LE(most, 4 * cores + 4) << "threads for tasks that compute and wait for a computing thread";
}

}  // namespace
}  // namespace deskhand
