#pragma once
// What the session's D-Bus services say about this login, kept current by
// listening to them rather than asking on every request: whether the screen
// is locked (the screen savers, logind) and whether accessibility is on (the
// AT-SPI bus's org.a11y.Status.IsEnabled).
#include <gio/gio.h>

#include <atomic>
#include <optional>
#include <thread>

namespace deskhand::linux_desktop {

class SessionWatch {
 public:
  // Returns once the first answers are in.
  SessionWatch();
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Absent when no service answers.
  std::optional<bool> locked() const;
  // Whether the session bus answered when this started.
  bool hasSessionBus() const { return sessionBus_.load(); }
  // The accessibility bus is there and switched on.
  bool accessibilityEnabled() const { return accessibility_.load() == 1; }
  // Switches it on (what screen readers do); waits for the answer.
  void enableAccessibility();

  // The watching thread's own business, reached from GLib callbacks.
  struct State;

 private:
  void run();

  std::atomic<int> locked_{-1};  // -1: nobody says
  std::atomic<int> accessibility_{0};
  std::atomic<bool> sessionBus_{false};
  GMainContext* context_ = nullptr;  // owned
  GMainLoop* loop_ = nullptr;        // owned
  std::thread thread_;
  State* state_ = nullptr;  // lives on the thread's stack
};

}  // namespace deskhand::linux_desktop
