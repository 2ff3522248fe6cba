#include "server/task_pool.h"

namespace deskhand {

TaskPool::TaskPool(std::size_t minThreads, std::size_t maxThreads, std::chrono::milliseconds idleTimeout)
    : minThreads_(minThreads), maxThreads_(maxThreads < 1 ? 1 : maxThreads), idleTimeout_(idleTimeout) {}

TaskPool::~TaskPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    wake_.notify_all();
  }
  // Workers remove nothing from threads_ while stopping, so the map is stable.
  for (auto& [id, thread] : threads_)
    if (thread.joinable()) thread.join();
}

std::size_t TaskPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - finished_.size();
}

void TaskPool::submit(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  joinFinished();
  queue_.push_back(std::move(task));
  if (idle_ > 0) {
    --idle_;
    ++wakeups_;
    wake_.notify_one();
  } else if (threads_.size() - finished_.size() < maxThreads_) {
    startWorker();
  }
}

void TaskPool::startWorker() {
  std::thread thread([this] { workerLoop(); });
  auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void TaskPool::joinFinished() {
  for (auto id : finished_) {
    auto it = threads_.find(id);
    if (it != threads_.end()) {
      it->second.join();
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void TaskPool::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++idle_;
    bool woken = wake_.wait_for(lock, idleTimeout_, [this] { return wakeups_ > 0 || stopping_; });
    if (wakeups_ > 0) {
      --wakeups_;
      continue;
    }
    if (!woken || stopping_) --idle_;
    if (stopping_) return;
    if (threads_.size() - finished_.size() > minThreads_) {
      finished_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

}  // namespace deskhand
