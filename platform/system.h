#pragma once
// The process itself: its ids, pauses, and how the platform treats it.
#include <cstdint>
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
};

}  // namespace deskhand::platform
