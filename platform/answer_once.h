#pragma once
// A completion handed to a platform framework that calls back on its own
// thread: whatever the framework does, the seam's callback runs exactly once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/screen_capture.h"

namespace deskhand::platform {

// The first answer is passed on and later ones are dropped. If every copy of
// the returned function is destroyed unanswered (the framework dropped the
// request), the callback gets `unanswered` as the error, so a waiting request
// never waits for an answer that cannot come.
template <typename T>
std::function<void(Completion<T>)> answerOnce(std::function<void(Completion<T>)> done, std::string unanswered) {
  class Once {
   public:
    Once(std::function<void(Completion<T>)> done, std::string unanswered)
        : done_(std::move(done)), unanswered_(std::move(unanswered)) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;
    ~Once() {
      if (!answered_.exchange(true)) done_(Completion<T>{std::nullopt, unanswered_});
    }
    void answer(Completion<T> completion) {
      if (!answered_.exchange(true)) done_(std::move(completion));
    }

   private:
    std::function<void(Completion<T>)> done_;
    std::string unanswered_;
    std::atomic<bool> answered_{false};
  };
  auto once = std::make_shared<Once>(std::move(done), std::move(unanswered));
  return [once](Completion<T> completion) { once->answer(std::move(completion)); };
}

}  // namespace deskhand::platform
