// What an observation keeps for the next one: taken once, by its window
// only; its application's watch read while kept, and let go once the time
// is up, so that an application is not listened to for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vocabulary/last_observed.h"

namespace deskhand::testing {
namespace {

class CountingWatch final : public platform::ChangeWatch {
 public:
  CountingWatch(std::atomic<int>& reads, std::atomic<bool>& gone) : reads_(reads), gone_(gone) {}
  ~CountingWatch() override { gone_ = true; }
  std::uint64_t count() override { return 7; }
  bool waitPast(std::uint64_t, std::chrono::steady_clock::time_point deadline) override {
    ++reads_;
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    return false;
  }

 private:
  std::atomic<int>& reads_;
  std::atomic<bool>& gone_;
};

TEST(LastObserved, TakenOnceByItsWindowAndLetGoWhenTheTimeIsUp) {
  std::atomic<int> reads{0};
  std::atomic<bool> gone{false};
  LastObserved last(std::chrono::milliseconds(200));
  last.keep({10, std::make_shared<CountingWatch>(reads, gone), 7, std::make_shared<int>(1)});
  EXPECT_FALSE(last.take(11)) << "another window's";
  auto kept = last.take(10);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->count, 7u);
  EXPECT_FALSE(last.take(10)) << "taken once";

  // Kept again and left: read meanwhile, then let go.
  last.keep(std::move(*kept));
  kept.reset();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!gone && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone) << "the watch was let go";
  EXPECT_GT(reads.load(), 0) << "its events were read while kept";
  EXPECT_FALSE(last.take(10));
}

}  // namespace
}  // namespace deskhand::testing
