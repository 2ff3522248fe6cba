#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "server/task_pool.h"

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

}  // namespace
}  // namespace deskhand
