#pragma once
// The process itself: its ids, pauses, and how the platform treats it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/types.h"

namespace deskhand::platform {

class ApplicationObject {
 public:
  virtual ~ApplicationObject() = default;
};
using Application = std::shared_ptr<ApplicationObject>;

constexpr std::int64_t kActivationPolicyProhibited = 2;

// The main thread's loop on a platform whose frameworks rely on one of their
// own (work for the main thread must then run inside it).
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // From any thread: runs `work` later on the main thread, in submission order.
  virtual void submit(std::function<void()> work) = 0;
  // On the main thread: runs the loop for the rest of the process's life.
  virtual void run() = 0;
};

class System {
 public:
  virtual ~System() = default;
  virtual Pid currentPid() = 0;
  virtual Pid parentPid() = 0;
  // Blocks the calling thread for at least that long.
  virtual void sleepMicros(std::uint64_t micros) = 0;
  virtual Application sharedApplication() = 0;
  virtual void setActivationPolicy(const Application& application, std::int64_t policy) = 0;
  // Absent while the desktop can be reached; otherwise why not, in words for
  // the host ("cannot reach the X display :1"). Only `hello` is answered then.
  virtual std::optional<std::string> desktopUnavailable() = 0;
  // "darwin", "linux": what `hello` reports.
  virtual std::string platformName() = 0;
  // The platform's own main loop, or none: the helper then gives the main
  // thread to a queue of its own.
  virtual MainLoop* mainLoop() = 0;
};

}  // namespace deskhand::platform
