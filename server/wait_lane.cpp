#include "server/wait_lane.h"

#include <system_error>
#include <utility>
#include <vector>

#include "vocabulary/helper_error.h"

namespace deskhand {

WaitLane::WaitLane(TaskPool& pool, std::size_t maxPending) : pool_(pool), maxPending_(maxPending) {}

WaitLane::~WaitLane() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    heard_ = urgent_ = true;
    changed();
    ended_.wait(lock, [this] { return entries_.empty() && answering_ == 0 && tasks_ == 0; });
    changed();
  }
  if (thread_.joinable()) thread_.join();
}

bool WaitLane::submit(std::unique_ptr<PendingWait> wait, Done done) {
  std::lock_guard lock(mutex_);
  if (stopping_ || entries_.size() + answering_ >= maxPending_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  wait->setWake([this] { wake(); });
  Entry entry;
  entry.sharing = wait->sharing();
  entry.wait = std::move(wait);
  entry.done = std::move(done);
  const auto key = next_++;
  entries_.emplace(key, std::move(entry));
  toSchedule_.push_back(key);
  changed();
  return true;
}

void WaitLane::wake() {
  std::lock_guard lock(mutex_);
  if (heard_) return;  // already to be seen
  heard_ = true;
  changed();
}

void WaitLane::changed() {
  changed_ = true;
  wake_.notify_one();
}

void WaitLane::schedule(std::uint64_t key, Entry& entry) {
  unschedule(key, entry);
  if (entry.looking) return;
  const auto due = stopping_ ? Clock::time_point::min() : entry.wait->due();
  entry.due = due;
  timeline_.emplace(due, key);
}

void WaitLane::unschedule(std::uint64_t key, Entry& entry) {
  if (entry.due) timeline_.erase({*entry.due, key});
  entry.due.reset();
}

void WaitLane::run() {
  std::unique_lock lock(mutex_);
  std::vector<std::vector<std::uint64_t>> due;        // each a task's looks
  std::map<PendingWait::Sharing, std::size_t> batches;  // where in `due` a reading's looks are
  for (;;) {
    if (stopping_ && entries_.empty() && answering_ == 0 && tasks_ == 0) return;
    changed_ = false;
    auto now = Clock::now();
    if (heard_ && (urgent_ || stopping_ || now - lastHeard_ >= kHeardEvery)) {
      heard_ = urgent_ = false;
      lastHeard_ = now;
      // Those looking, or held behind a reading, are asked when that ends.
      for (auto& [key, entry] : entries_)
        if (entry.due) schedule(key, entry);
    }
    for (auto key : toSchedule_)
      if (auto it = entries_.find(key); it != entries_.end()) schedule(key, it->second);
    toSchedule_.clear();
    // A wait due now answers with the time it was asked, after `now`.
    now = Clock::now();
    while (!timeline_.empty() && timeline_.begin()->first <= now) {
      const auto key = timeline_.begin()->second;
      timeline_.erase(timeline_.begin());
      Entry& entry = entries_.at(key);
      entry.due.reset();
      // Asked again once the looks that take its reading end.
      if (entry.sharing && readingNow_.count(*entry.sharing) != 0) {
        held_.emplace(*entry.sharing, key);
        continue;
      }
      entry.looking = true;
      if (!entry.sharing) {
        due.push_back({key});
        continue;
      }
      // Those that take one reading look in one task, one after another.
      auto [group, added] = batches.try_emplace(*entry.sharing, due.size());
      if (added) due.push_back({});
      due[group->second].push_back(key);
    }
    for (const auto& [sharing, group] : batches) readingNow_.insert(sharing);
    batches.clear();
    if (!due.empty()) {
      tasks_ += due.size();
      lock.unlock();
      // An ending lane's waits answer at once, here: the pool may be
      // ending too.
      for (auto& keys : due)
        if (stopping_)
          look(keys);
        else
          pool_.submit([this, keys = std::move(keys)] { look(keys); });
      due.clear();
      lock.lock();
      continue;
    }
    if (changed_) continue;
    auto until = timeline_.empty() ? Clock::time_point::max() : timeline_.begin()->first;
    if (heard_) until = std::min(until, lastHeard_ + kHeardEvery);
    if (until == Clock::time_point::max())
      wake_.wait(lock, [this] { return changed_; });
    else
      wake_.wait_until(lock, until, [this] { return changed_; });
  }
}

void WaitLane::look(const std::vector<std::uint64_t>& keys) {
  std::optional<PendingWait::Sharing> sharing;
  for (auto key : keys) {
    if (auto s = lookOnce(key)) sharing = s;
  }
  std::lock_guard lock(mutex_);
  if (sharing) {
    readingNow_.erase(*sharing);
    // Those held behind these looks take their reading now.
    auto [first, last] = held_.equal_range(*sharing);
    for (auto h = first; h != last; ++h) toSchedule_.push_back(h->second);
    held_.erase(first, last);
  }
  --tasks_;
  changed();
  if (entries_.empty() && answering_ == 0 && tasks_ == 0) ended_.notify_all();
}

std::optional<PendingWait::Sharing> WaitLane::lookOnce(std::uint64_t key) {
  PendingWait* wait = nullptr;
  std::optional<PendingWait::Sharing> sharing;
  {
    std::lock_guard lock(mutex_);
    auto& entry = entries_.at(key);
    wait = entry.wait.get();
    sharing = entry.sharing;
  }
  std::optional<nlohmann::json> answer;
  std::exception_ptr failure;
  try {
    answer = wait->look();
  } catch (...) {
    failure = std::current_exception();
  }
  // A lane that is ending ends every wait, whether or not it saw.
  if (!answer && failure == nullptr && stopping_) failure = std::make_exception_ptr(HelperError("failed", "cancelled"));
  const bool over = answer.has_value() || failure != nullptr;
  Entry ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (!over) {
      it->second.looking = false;
      toSchedule_.push_back(key);
      changed();
      return sharing;
    }
    ended = std::move(it->second);
    entries_.erase(it);
    ++answering_;
  }
  // Its watches go before it answers, outside the lock (they may be
  // telling the lane of a change this moment).
  ended.wait.reset();
  ended.done(std::move(answer), failure);
  ended.done = nullptr;
  std::lock_guard lock(mutex_);
  --answering_;
  return sharing;
}

}  // namespace deskhand
