#pragma once
// The helper's own process on Linux, its pauses, and whether the desktop can
// be reached at all.
#include <string>

#include "platform/system.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::linux_desktop {

class LinuxSystem final : public platform::System {
 public:
  // `x` is null when no display could be reached.
  LinuxSystem(x11::Connection* x, std::string display) : x_(x), display_(std::move(display)) {}

  platform::Pid currentPid() override;
  platform::Pid parentPid() override;
  void sleepMicros(std::uint64_t micros) override;
  platform::Application sharedApplication() override;
  // A helper without windows has no place in the window manager's lists.
  void setActivationPolicy(const platform::Application&, std::int64_t) override {}
  std::optional<std::string> desktopUnavailable() override;
  std::string platformName() override { return "linux"; }
  // Nothing on this desktop needs the main thread: the helper's own queue has it.
  platform::MainLoop* mainLoop() override { return nullptr; }

 private:
  x11::Connection* x_;
  std::string display_;
};

}  // namespace deskhand::linux_desktop
