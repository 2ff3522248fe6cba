#include "platform/linux/linux_system.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace deskhand::linux_desktop {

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

}  // namespace

platform::Pid LinuxSystem::currentPid() { return ::getpid(); }

platform::Pid LinuxSystem::parentPid() { return ::getppid(); }

// The pauses of one gesture are kept to a schedule: a pause that begins
// right after the previous one on this thread ended (the events between
// them were being posted) ends its length after the previous pause's end
// was due, not after now. So the time spent posting, and a sleep's
// overshoot, are taken out of the next pause instead of adding up.
void LinuxSystem::sleepMicros(std::uint64_t micros) {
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

platform::Application LinuxSystem::sharedApplication() { return std::make_shared<LinuxApplication>(); }

std::optional<std::string> LinuxSystem::desktopUnavailable() {
  // The compositor's windows are served from the compositor, with or
  // without XWayland beside it.
  if (compositorWindows_ != nullptr) {
    if (!compositorWindows_->alive()) return lostCompositor_;
    return std::nullopt;
  }
  if (x_ == nullptr) {
    const std::string wayland = session_ == SessionKind::X11 ? "" : waylandWithoutDisplay(session_);
    if (display_.empty()) return "no X display: DISPLAY is not set" + wayland;
    return "cannot reach the X display " + display_ + wayland;
  }
  if (!x_->alive()) return "lost the connection to the X display " + display_;
  return std::nullopt;
}

}  // namespace deskhand::linux_desktop
