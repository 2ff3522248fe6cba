#pragma once
// Notice of changes on the desktop, for waits that must not ask the desktop
// again and again: an application's accessibility events, the window list's
// changes. A watch counts what it has seen; a wait names the count it last
// saw and returns once the count has passed it.
#include <chrono>
#include <cstdint>

namespace deskhand::platform {

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
  // Changes seen so far.
  virtual std::uint64_t count() = 0;
  // Waits until count() passes `since`, at most until `deadline`; true when
  // it did. May return early (and false), for the caller to look again.
  virtual bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace deskhand::platform
