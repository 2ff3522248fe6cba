#pragma once
// The session's accessibility bus (AT-SPI): whether it is reachable and
// switched on, and switching it on.
#include <gio/gio.h>

#include <chrono>
#include <mutex>

namespace deskhand::atspi {

class BusStatus {
 public:
  BusStatus();
  ~BusStatus();
  BusStatus(const BusStatus&) = delete;
  BusStatus& operator=(const BusStatus&) = delete;

  // The bus answers and org.a11y.Status.IsEnabled is true.
  bool enabled();
  // Sets IsEnabled, which tells applications to expose their trees.
  void enable();

 private:
  bool ask();

  std::mutex mutex_;
  GDBusConnection* session_ = nullptr;  // owned; null without a session bus
  std::chrono::steady_clock::time_point askedAt_{};
  bool enabled_ = false;
};

}  // namespace deskhand::atspi
