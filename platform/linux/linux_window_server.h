#pragma once
// The window list is the display server's; whether the session is locked is
// the login session's, which the session's D-Bus services report.
#include "platform/linux/session_watch.h"
#include "platform/window_server.h"

namespace deskhand::linux_desktop {

class LinuxWindowServer final : public platform::WindowServer {
 public:
  LinuxWindowServer(platform::WindowServer& windows, SessionWatch& session) : windows_(windows), session_(session) {}

  std::optional<platform::Value> copyWindowList(std::uint32_t options, platform::WindowNumber relativeTo) override {
    return windows_.copyWindowList(options, relativeTo);
  }
  std::unique_ptr<platform::ChangeWatch> watchWindows() override { return windows_.watchWindows(); }
  // Absent when no service says.
  std::optional<platform::Value> copySessionDictionary() override {
    auto locked = session_.locked();
    if (!locked) return std::nullopt;
    return platform::Value::dict({{"CGSSessionScreenIsLocked", platform::Value::boolean(*locked)}});
  }

 private:
  platform::WindowServer& windows_;
  SessionWatch& session_;
};

}  // namespace deskhand::linux_desktop
