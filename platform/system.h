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

// What a desktop session may offer or not.
enum class Capability : std::uint8_t {
  ForegroundInput,  // synthesized input into the system's input stream
  ScreenCapture,    // images of displays and windows
  IdleTime,         // the time since the person's last input
  Clipboard,        // reading and writing the clipboard's text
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
  // Absent where the desktop is served; otherwise why this helper cannot
  // serve it as it is set up, and what would let it (GNOME without the
  // helper's Shell extension). Only `hello` is answered then, every other
  // method refused as unsupported.
  virtual std::optional<std::string> desktopUnsupported() { return std::nullopt; }
  // "darwin", "linux": what `hello` reports.
  virtual std::string platformName() = 0;
  // Which kind of desktop session the helper serves where a platform has
  // several ("x11", "wlroots", …); absent where it has one.
  virtual std::optional<std::string> sessionName() = 0;
  // Absent where this session offers it; otherwise why not, in words for the
  // host. A session that cannot do a thing says so rather than doing half of
  // it (input that reaches only some windows, a capture that shows black).
  virtual std::optional<std::string> unsupported(Capability capability) = 0;
  // The platform's own main loop, or none: the helper then gives the main
  // thread to a queue of its own.
  virtual MainLoop* mainLoop() = 0;
};

}  // namespace deskhand::platform
