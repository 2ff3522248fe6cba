#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "server/output.h"

namespace deskhand::testing {

// Collects response lines; tests wait for as many as they expect.
class CaptureSink : public LineSink {
 public:
  // Keeps each line of a write, line feed included.
  void write(std::string_view lines) override {
    std::lock_guard lock(mutex_);
    while (!lines.empty()) {
      auto nl = lines.find('\n');
      std::size_t end = nl == std::string_view::npos ? lines.size() : nl + 1;
      lines_.emplace_back(lines.substr(0, end));
      lines.remove_prefix(end);
    }
    changed_.notify_all();
  }
  // The first n lines, waiting up to ten seconds for them.
  std::vector<std::string> waitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return lines_.size() >= n; });
    return lines_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace deskhand::testing
