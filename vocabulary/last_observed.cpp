#include "vocabulary/last_observed.h"

namespace deskhand {

namespace {

// How long one look at the watch lasts: also how long the reader may take
// to see that it is to stop.
constexpr auto kLook = std::chrono::milliseconds(50);

}  // namespace

LastObserved::~LastObserved() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void LastObserved::keep(Kept kept) {
  std::optional<Kept> replaced;  // let go outside the lock: closing a watch may take a moment
  {
    std::lock_guard lock(mutex_);
    replaced = std::move(kept_);
    kept_ = std::move(kept);
    until_ = std::chrono::steady_clock::now() + keptFor_;
    if (!reader_.joinable()) reader_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

std::optional<LastObserved::Kept> LastObserved::take(std::uint64_t window) {
  std::optional<Kept> out;
  std::lock_guard lock(mutex_);
  if (kept_ && kept_->window == window) {
    out = std::move(kept_);
    kept_.reset();
  }
  return out;
}

void LastObserved::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!kept_) {
      wake_.wait(lock, [this] { return stopping_ || kept_.has_value(); });
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<platform::ChangeWatch> watch = kept_->watch;
    if (now >= until_ || !watch) {
      std::optional<Kept> expired = std::move(kept_);
      kept_.reset();
      lock.unlock();
      expired.reset();
      watch.reset();
      lock.lock();
      continue;
    }
    const auto until = std::min(until_, now + kLook);
    lock.unlock();
    // Reads what the application sent, counting it; the count is what the
    // next observation compares with.
    watch->waitPast(watch->count(), until);
    watch.reset();  // the last holder once the reading was taken and let go
    lock.lock();
  }
}

}  // namespace deskhand
