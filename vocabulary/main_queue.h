#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace deskhand {

// Work that must run on the main thread (opening the settings), in submission
// order. The main thread runs it for the life of the process.
class MainQueue {
 public:
  void submit(std::function<void()> work);
  // From now on, hands submitted work to `submitter` (a platform's own main
  // loop) instead of keeping it for run(). Called before any work is submitted.
  void forwardTo(std::function<void(std::function<void()>)> submitter);
  // Runs submitted work until stop() is called (never, in the helper itself).
  void run();
  void stop();
  // Runs what is queued now and returns; for tests.
  void drain();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  std::function<void(std::function<void()>)> forward_;
  bool stopped_ = false;
};

}  // namespace deskhand
