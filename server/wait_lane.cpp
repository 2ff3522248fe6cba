#include "server/wait_lane.h"

#include "server/ended_threads.h"

#include <system_error>

namespace deskhand {

WaitLane::WaitLane(std::size_t maxPending, std::chrono::milliseconds idleTimeout)
    : maxPending_(maxPending), idleTimeout_(idleTimeout) {}

WaitLane::~WaitLane() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Threads remove nothing from threads_ while stopping, so the map is stable.
  for (auto& [id, thread] : threads_)
    if (thread.joinable()) thread.join();
}

bool WaitLane::submit(std::function<void()> wait) {
  std::lock_guard lock(mutex_);
  if (stopping_ || pending_ >= maxPending_) return false;
  joinFinished();
  queue_.push_back(std::move(wait));
  ++pending_;
  if (idle_ > 0) {
    --idle_;
    ++wakeups_;
    wake_.notify_one();
    return true;
  }
  try {
    std::thread thread([this] { run(); });
    auto id = thread.get_id();
    threads_.emplace(id, std::move(thread));
  } catch (const std::system_error&) {
    queue_.pop_back();
    --pending_;
    return false;
  }
  return true;
}

void WaitLane::joinFinished() { joinEnded(threads_, finished_); }

void WaitLane::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto wait = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      wait();
      wait = nullptr;  // its captures go outside the lock
      lock.lock();
      --pending_;
      continue;
    }
    if (stopping_) return;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleTimeout_, [this] { return wakeups_ > 0 || stopping_; });
    if (wakeups_ > 0) {
      --wakeups_;
      continue;
    }
    --idle_;
    if (stopping_) return;
    if (!woken) {
      finished_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

}  // namespace deskhand
