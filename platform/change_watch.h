#pragma once
// Notice of changes on the desktop, for waits that must not ask the desktop
// again and again: an application's accessibility events, the window list's
// changes. A watch counts what it has seen; a wait names the count it last
// saw and returns once the count has passed it, or, holding no thread while
// it waits, asks to be told of each change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace deskhand::platform {

// Being told of changes, for as long as it lives.
class Listening {
 public:
  virtual ~Listening() = default;
};

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
  // Changes seen so far.
  virtual std::uint64_t count() = 0;
  // Waits until count() passes `since`, at most until `deadline`; true when
  // it did. May return early (and false), for the caller to look again.
  virtual bool waitPast(std::uint64_t since, std::chrono::steady_clock::time_point deadline) = 0;
  // Calls `changed` after each change counted from now on, from the watch's
  // own thread, while the listening lives; once it is destroyed `changed`
  // is never called again. `changed` must be quick, and must not wait for
  // whoever destroys the listening. Null where the watch tells only those
  // who wait on it.
  virtual std::unique_ptr<Listening> listen(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }
};

}  // namespace deskhand::platform
