#include "platform/x11/linux_platform.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/atspi/atspi_input_route.h"
#include "platform/atspi/atspi_registry.h"
#include "platform/x11/desktop_entries.h"
#include "platform/x11/linux_accessibility.h"
#include "platform/x11/session_watch.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_events.h"
#include "platform/x11/x11_pasteboard.h"
#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_window_server.h"
#include "platform/x11/x11_workspace.h"

namespace deskhand::x11 {

namespace {

class LinuxApplication final : public platform::ApplicationObject {};

// A pause that starts within this long after the previous one ended belongs
// to the same gesture.
constexpr std::int64_t kSameGesture = 2'000'000;  // ns

std::int64_t monotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class LinuxSystem final : public platform::System {
 public:
  LinuxSystem(Connection* x, std::string display) : x_(x), display_(std::move(display)) {}

  platform::Pid currentPid() override { return ::getpid(); }
  platform::Pid parentPid() override { return ::getppid(); }
  // The pauses of one gesture are kept to a schedule: a pause that begins
  // right after the previous one on this thread ended (the events between
  // them were being posted) ends its length after the previous pause's end
  // was due, not after now. So the time spent posting, and a sleep's
  // overshoot, are taken out of the next pause instead of adding up.
  void sleepMicros(std::uint64_t micros) override {
    thread_local std::int64_t lastDue = 0, lastWoke = 0;
    const std::int64_t now = monotonicNanos();
    const std::int64_t from = lastWoke != 0 && now - lastWoke < kSameGesture ? lastDue : now;
    const std::int64_t length = static_cast<std::int64_t>(std::min<std::uint64_t>(micros, 1ull << 40)) * 1000;
    // Never less than half its length, though: when posting took long, the
    // application still gets time to take the events in.
    const std::int64_t due = std::max(from + length, now + length / 2);
    timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    lastDue = due;
    lastWoke = monotonicNanos();
  }
  platform::Application sharedApplication() override { return std::make_shared<LinuxApplication>(); }
  // A helper without windows has no place in the window manager's lists.
  void setActivationPolicy(const platform::Application&, std::int64_t) override {}
  std::optional<std::string> desktopUnavailable() override {
    if (x_ == nullptr) {
      if (display_.empty()) return "no X display: DISPLAY is not set";
      return "cannot reach the X display " + display_;
    }
    if (!x_->alive()) return "lost the connection to the X display " + display_;
    return std::nullopt;
  }
  std::string platformName() override { return "linux"; }

 private:
  Connection* x_;
  std::string display_;
};

class LinuxPlatform final : public platform::Platform {
 public:
  LinuxPlatform()
      : display_(std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ""),
        x_(display_.empty() ? nullptr : Connection::open(display_.c_str())),
        names_(entries_),
        cache_(x_ ? std::make_unique<WindowCache>(*x_) : nullptr),
        accessibility_(x_.get(), cache_.get(), names_, registry_, lock_),
        route_(registry_),
        windowServer_(x_.get(), cache_.get(), names_, lock_),
        workspace_(x_.get(), cache_.get(), entries_, names_),
        events_(x_.get(), &route_),
        capture_(x_.get(), cache_.get()),
        screens_(x_.get()),
        pasteboard_(x_ ? display_.c_str() : nullptr),
        system_(x_.get(), display_) {}

  platform::Accessibility& accessibility() override { return accessibility_; }
  platform::WindowServer& windowServer() override { return windowServer_; }
  platform::Workspace& workspace() override { return workspace_; }
  platform::Events& events() override { return events_; }
  platform::ScreenCapture& screenCapture() override { return capture_; }
  platform::Screens& displays() override { return screens_; }
  platform::Pasteboard& pasteboard() override { return pasteboard_; }
  platform::System& system() override { return system_; }

 private:
  std::string display_;
  std::unique_ptr<Connection> x_;
  DesktopEntries entries_;
  ProgramNames names_;
  SessionWatch lock_;
  std::unique_ptr<WindowCache> cache_;
  atspi::Registry registry_;
  LinuxAccessibility accessibility_;
  atspi::InputRoute route_;
  X11WindowServer windowServer_;
  X11Workspace workspace_;
  X11Events events_;
  X11Capture capture_;
  X11Screens screens_;
  X11Pasteboard pasteboard_;
  LinuxSystem system_;
};

}  // namespace

std::unique_ptr<platform::Platform> makeLinuxPlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace deskhand::x11
