#pragma once
// deskhand's GNOME Shell extension as this helper reaches it: calls on the
// session bus to the object the extension puts on GNOME Shell's connection.
// The extension serves this helper's executable file alone and checks every
// call; where it is not there (not installed, not enabled) or refuses, every
// call fails and `unavailable` says why and what enables it.
#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/gnome/bus_objects.h"

namespace deskhand::gnome {

// The extension's name, as `gnome-extensions enable` takes it.
inline constexpr const char* kExtensionUuid = "deskhand@deskhand";

using Reply = MessagePtr;

class ShellExtension {
 public:
  ShellExtension() = default;
  ShellExtension(const ShellExtension&) = delete;
  ShellExtension& operator=(const ShellExtension&) = delete;

  // The reply of one call, or null when it failed (and then `unavailable`
  // says why, where the extension is not serving). `append` adds the
  // arguments; the reply is read by the caller.
  Reply call(const char* member, const std::function<int(sd_bus_message*)>& append = nullptr,
             std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Why the extension does not serve this helper, or absent when it does;
  // asked of the Shell at most once in a short while.
  std::optional<std::string> unavailable();
  // Whether the Shell answered the last call (one that timed out says it
  // may be hung; asked again by `unavailable` at most once in a short while).
  bool answering();

 private:
  // Called with mutex_ held.
  sd_bus* bus();
  void noteError(const sd_bus_error& error, int result);

  std::mutex mutex_;
  BusPtr bus_;
  std::optional<std::string> why_;  // from the last call
  std::chrono::steady_clock::time_point askedAt_{};
  bool asked_ = false;
  bool timedOut_ = false;
};

}  // namespace deskhand::gnome
