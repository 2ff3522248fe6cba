// A completion given to a platform framework runs the seam's callback exactly
// once: answers racing from two threads, a second answer, or none at all.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/answer_once.h"

namespace deskhand::platform {
namespace {

struct Seen {
  std::atomic<int> calls{0};
  std::optional<int> value;
  std::optional<std::string> error;
};

std::function<void(Completion<int>)> recorder(Seen& seen) {
  return [&seen](Completion<int> c) {
    if (seen.calls.fetch_add(1) == 0) {
      seen.value = c.value;
      seen.error = c.error;
    }
  };
}

TEST(AnswerOnce, PassesTheFirstAnswerOnly) {
  Seen seen;
  {
    auto done = answerOnce<int>(recorder(seen), "dropped");
    done({7, std::nullopt});
    done({8, std::nullopt});
    done({std::nullopt, "late error"});
  }
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.value, 7);
  EXPECT_FALSE(seen.error);
}

TEST(AnswerOnce, ARequestDroppedUnansweredAnswersWithTheError) {
  Seen seen;
  {
    auto done = answerOnce<int>(recorder(seen), "the platform never answered");
    auto copy = done;  // as a block holds its own copy
    (void)copy;
  }
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_FALSE(seen.value);
  EXPECT_EQ(seen.error, "the platform never answered");
}

TEST(AnswerOnce, AnswersRacingFromManyThreadsGiveOneCall) {
  for (int round = 0; round < 200; ++round) {
    Seen seen;
    {
      auto done = answerOnce<int>(recorder(seen), "dropped");
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) threads.emplace_back([done, t] { done({t, std::nullopt}); });
      for (auto& t : threads) t.join();
    }
    ASSERT_EQ(seen.calls.load(), 1);
    ASSERT_TRUE(seen.value);
  }
}

}  // namespace
}  // namespace deskhand::platform
