#include "vocabulary/pending_wait.h"

#include <condition_variable>
#include <mutex>

namespace deskhand {

nlohmann::json waitToEnd(std::unique_ptr<PendingWait> given) {
  std::mutex mutex;
  std::condition_variable woken;
  bool changed = false;
  // Destroyed before what its watches wake: declared after them.
  auto wait = std::move(given);
  wait->setWake([&] {
    std::lock_guard lock(mutex);
    changed = true;
    woken.notify_one();
  });
  for (;;) {
    if (auto answer = wait->look()) return std::move(*answer);
    for (;;) {
      const auto due = wait->due();
      if (due <= PendingWait::Clock::now()) break;
      std::unique_lock lock(mutex);
      woken.wait_until(lock, due, [&] { return changed; });
      changed = false;
    }
  }
}

}  // namespace deskhand
