#include "vocabulary/shared_readings.h"

namespace deskhand {

SharedReadings::Reading SharedReadings::fresh(std::uint64_t window, int kind, Clock::time_point since,
                                              const std::function<Reading()>& read,
                                              const std::function<bool()>& stop) {
  std::unique_lock lock(mutex_);
  const auto key = std::make_pair(window, kind);
  Entry& entry = entries_[key];  // std::map: stays where it is while others come and go
  ++entry.users;
  struct Leave {
    SharedReadings& self;
    std::pair<std::uint64_t, int> key;
    Entry& entry;
    ~Leave() {
      // With the lock held: the last reader or hold forgets the window, so
      // a reading never outlives the waits it served.
      if (--entry.users == 0) self.entries_.erase(key);
    }
  } leave{*this, key, entry};
  for (;;) {
    if (entry.latest && entry.latestBegun >= since) return entry.latest;
    if (entry.reading) {  // this reader's, or, begun too early for it, before the next
      done_.wait_for(lock, std::chrono::milliseconds(100));
      if (stop()) return nullptr;
      continue;
    }
    entry.reading = true;
    entry.begun = Clock::now();
    const auto begun = entry.begun;
    lock.unlock();
    Reading got;
    try {
      got = read();
    } catch (...) {
      lock.lock();
      entry.reading = false;
      done_.notify_all();
      throw;
    }
    lock.lock();
    entry.reading = false;
    entry.latest = got;
    entry.latestBegun = begun;
    done_.notify_all();
    return got;
  }
}

SharedReadings::Hold::Hold(SharedReadings& readings, std::uint64_t window, int kind)
    : readings_(readings), key_(window, kind) {
  std::lock_guard lock(readings_.mutex_);
  ++readings_.entries_[key_].users;
}

SharedReadings::Hold::~Hold() {
  std::lock_guard lock(readings_.mutex_);
  auto it = readings_.entries_.find(key_);
  if (it != readings_.entries_.end() && --it->second.users == 0) readings_.entries_.erase(it);
}

}  // namespace deskhand
