#pragma once
// A wait that holds no thread while it waits: whoever drives it asks when it
// next wants to look, lets it look then (or sooner, once it is told of a
// change), and the wait ends with an answer, as a method does. A host's
// thousand waits on a quiet desktop are a thousand of these, not a thousand
// sleeping threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace deskhand {

class PendingWait {
 public:
  using Clock = std::chrono::steady_clock;
  // What the looks of waits that take the same reading are keyed by: they
  // look one after another, so that the first one reads and the others
  // take its reading.
  using Sharing = std::pair<std::uint64_t, int>;

  virtual ~PendingWait() = default;

  // The function the wait's watches call on each change: set once, before
  // the first look. It must be quick and may be called from any thread.
  void setWake(std::function<void()> wake) { wake_ = std::move(wake); }

  // One look, on a worker: the answer once the wait is over, none while it
  // goes on; a failure is thrown (HelperError), as a method's is. The first
  // look starts the wait; a look is always short (one reading).
  virtual std::optional<nlohmann::json> look() = 0;

  // When the next look is due, told what the watches counted since the
  // last; asked between looks, never during one. It must be quick: it never
  // asks the desktop. The time may lie in the past (at once).
  virtual Clock::time_point due() = 0;

  // The reading the wait's looks take, if they share one.
  virtual std::optional<Sharing> sharing() const { return std::nullopt; }

 protected:
  const std::function<void()>& wake() const { return wake_; }

 private:
  std::function<void()> wake_;
};

// Drives a wait on the calling thread to its end, for a caller that has a
// thread to spare (one request served on its own thread).
nlohmann::json waitToEnd(std::unique_ptr<PendingWait> wait);

}  // namespace deskhand
