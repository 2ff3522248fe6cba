/*
 * Passes work from any thread to the one inside run(), or straight to a forwarder when one is set.
 * One mutex guards all the state.
 */
#include "vocabulary/main_queue.h"

namespace deskhand {

void MainQueue::submit(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  if (forward_) {
    // Called on a copy without the lock, so the forwarder may itself submit work.
    auto forward = forward_;
    lock.unlock();
    forward(std::move(work));
    return;
  }
  work_.push_back(std::move(work));
  ready_.notify_one();
}

void MainQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopped_ || !work_.empty(); });
    // Stopping wins over waiting work, which stays queued.
    if (stopped_) return;
    auto work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

void MainQueue::forwardTo(std::function<void(std::function<void()>)> submitter) {
  std::lock_guard lock(mutex_);
  forward_ = std::move(submitter);
}

void MainQueue::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  ready_.notify_all();
}

void MainQueue::drain() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(work_);
  }
  for (auto& w : work) w();
}

}  // namespace deskhand
