#pragma once
// The threads a pool started, by id, and the ids of those that have ended
// their loop: taking them out to join (outside the pool's lock, where a join
// may wait) or joining them at once.
#include <map>
#include <thread>
#include <vector>

namespace deskhand {

using StartedThreads = std::map<std::thread::id, std::thread>;

inline std::vector<std::thread> takeEnded(StartedThreads& threads, std::vector<std::thread::id>& ended) {
  std::vector<std::thread> out;
  for (auto id : ended) {
    auto it = threads.find(id);
    if (it != threads.end()) {
      out.push_back(std::move(it->second));
      threads.erase(it);
    }
  }
  ended.clear();
  return out;
}

inline void joinEnded(StartedThreads& threads, std::vector<std::thread::id>& ended) {
  for (auto& thread : takeEnded(threads, ended)) thread.join();
}

}  // namespace deskhand
