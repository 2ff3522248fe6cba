#pragma once
// What the Linux backend reads of the login session over D-Bus: whether the
// screen is locked.
#include <gio/gio.h>

#include <chrono>
#include <mutex>
#include <optional>

namespace deskhand::x11 {

class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // true or false when the session's screen saver or logind answers; absent
  // when none does.
  std::optional<bool> locked();

 private:
  std::optional<bool> ask();

  std::mutex mutex_;
  GDBusConnection* session_ = nullptr;  // owned; null without a session bus
  GDBusConnection* system_ = nullptr;   // owned; null without a system bus
  std::chrono::steady_clock::time_point askedAt_{};
  std::optional<bool> last_;
};

}  // namespace deskhand::x11
