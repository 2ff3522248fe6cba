#pragma once
// The helper's own process on Linux, its pauses, and whether the desktop can
// be reached at all.
#include <functional>
#include <string>

#include "platform/linux/session_kind.h"
#include "platform/system.h"
#include "platform/freedesktop/top_levels.h"
#include "platform/x11/xcb_connection.h"

namespace deskhand::linux_desktop {

class LinuxSystem final : public platform::System {
 public:
  // `x` is null when no display could be reached; `compositorWindows` are
  // the compositor's own window list where it gives one (else null), and
  // `lostCompositor` what to say when it can no longer be reached; `compositorOffers`
  // says (on Wayland) whether the compositor offers its own way to do
  // something, and is asked only when that matters; `extensionMissing`
  // (GNOME) why the Shell's extension that serves this helper is not
  // serving it, absent when it is.
  LinuxSystem(x11::Connection* x, std::string display, SessionKind session,
              freedesktop::TopLevels* compositorWindows, std::string lostCompositor,
              std::function<bool(platform::Capability)> compositorOffers,
              std::function<std::optional<std::string>()> extensionMissing = nullptr)
      : x_(x),
        display_(std::move(display)),
        session_(session),
        compositorWindows_(compositorWindows),
        lostCompositor_(std::move(lostCompositor)),
        compositorOffers_(std::move(compositorOffers)),
        extensionMissing_(std::move(extensionMissing)) {}

  platform::Pid currentPid() override;
  platform::Pid parentPid() override;
  void sleepMicros(std::uint64_t micros) override;
  platform::Application sharedApplication() override;
  // A helper without windows has no place in the window manager's lists.
  void setActivationPolicy(const platform::Application&, std::int64_t) override {}
  std::optional<std::string> desktopUnavailable() override;
  std::optional<std::string> desktopUnsupported() override {
    return extensionMissing_ ? extensionMissing_() : std::nullopt;
  }
  std::string platformName() override { return "linux"; }
  std::optional<std::string> sessionName() override { return linux_desktop::sessionName(session_); }
  std::optional<std::string> unsupported(platform::Capability capability) override {
    if (session_ == SessionKind::X11) return std::nullopt;
    const bool offers = compositorOffers_ && compositorOffers_(capability);
    std::string missing;
    if (!offers && extensionMissing_)
      if (auto why = extensionMissing_()) missing = *why;
    return unsupportedIn(session_, capability, x_ != nullptr, offers, missing);
  }
  // Nothing on this desktop needs the main thread: the helper's own queue has it.
  platform::MainLoop* mainLoop() override { return nullptr; }

 private:
  x11::Connection* x_;
  std::string display_;
  SessionKind session_;
  freedesktop::TopLevels* compositorWindows_;
  std::string lostCompositor_;
  std::function<bool(platform::Capability)> compositorOffers_;
  std::function<std::optional<std::string>()> extensionMissing_;
};

}  // namespace deskhand::linux_desktop
